#include "framework/gtk/x11_errors.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tavrin::gtk {
namespace {

XErrorHandler gdk_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadDrawable || error->error_code == BadWindow) return 0;
  return gdk_handler ? gdk_handler(display, error) : 0;
}

}  // namespace

void tolerate_foreign_window_destruction() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display) || gdk_handler) return;
  gdk_handler = XSetErrorHandler(on_x_error);
}

}  // namespace tavrin::gtk
