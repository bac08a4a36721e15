// x_error_probe <case>: installs the shell's X error handling as the shell
// does, meets one X error and says "survived" if the process is still
// there. Cases:
//   picture  drawing through the RENDER picture of a window that another
//            X client destroyed (the server freed the picture with it)
//   drawable core drawing on such a window
//   other    an error of another kind (a pixmap of width 0: BadValue),
//            which GDK's own handler still answers by ending the process
#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string_view>

#include "framework/gtk/x11_errors.h"

namespace {

Window new_window(Display* display) {
  return XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
}

// Maps the window, then has another connection destroy it.
void destroy_elsewhere(Display* display, Window window) {
  XMapWindow(display, window);
  XSync(display, False);
  Display* other = XOpenDisplay(nullptr);
  XDestroyWindow(other, window);
  XSync(other, False);
  XCloseDisplay(other);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  tavrin::gtk::tolerate_foreign_window_destruction();
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "picture") {
    const Window window = new_window(display);
    XRenderPictFormat* format =
        XRenderFindVisualFormat(display, DefaultVisual(display, DefaultScreen(display)));
    const Picture picture = XRenderCreatePicture(display, window, format, 0, nullptr);
    destroy_elsewhere(display, window);
    const XRenderColor white{0xffff, 0xffff, 0xffff, 0xffff};
    XRenderFillRectangle(display, PictOpSrc, picture, &white, 0, 0, 8, 8);
  } else if (what == "drawable") {
    const Window window = new_window(display);
    destroy_elsewhere(display, window);
    XFillRectangle(display, window, DefaultGC(display, DefaultScreen(display)), 0, 0, 8, 8);
  } else if (what == "other") {
    XCreatePixmap(display, DefaultRootWindow(display), 0, 8, 24);
  } else {
    std::fprintf(stderr, "x_error_probe: unknown case\n");
    return 2;
  }
  XSync(display, False);
  std::printf("survived\n");
  return 0;
}
