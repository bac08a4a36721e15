// Survives windows destroyed under the program by another X client. GDK's
// own handler ends the process on any X error it did not expect, and
// drawing that was already queued for a window someone else destroyed
// ends in BadDrawable or BadWindow, or, when it draws through the RENDER
// extension, in its BadPicture (the server frees a window's pictures with
// the window). Those are dropped; every other error goes to GDK's handler
// as before. Event-loop thread, after GTK is initialised; does nothing on
// another display system.
#pragma once

namespace tavrin::gtk {

void tolerate_foreign_window_destruction();

}  // namespace tavrin::gtk
