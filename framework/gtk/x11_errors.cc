#include "framework/gtk/x11_errors.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tavrin::gtk {
namespace {

XErrorHandler gdk_handler = nullptr;
// RENDER's BadPicture: its error base plus 1 (render.h); none without RENDER.
int render_bad_picture = -1;

int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadDrawable || error->error_code == BadWindow ||
      error->error_code == render_bad_picture) {
    return 0;
  }
  return gdk_handler ? gdk_handler(display, error) : 0;
}

}  // namespace

void tolerate_foreign_window_destruction() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display) || gdk_handler) return;
  int opcode = 0, first_event = 0, first_error = 0;
  if (XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "RENDER", &opcode, &first_event,
                      &first_error)) {
    render_bad_picture = first_error + 1;
  }
  gdk_handler = XSetErrorHandler(on_x_error);
}

}  // namespace tavrin::gtk
