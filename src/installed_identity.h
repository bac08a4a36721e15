// What an installed copy of the shell does at start on Windows, beyond the
// start sequence: it takes the application id as its AppUserModelID and
// serves the toast activator that its Start-menu shortcut names.
//
// A copy counts as installed when its packaging marker names the MSI or NSIS
// family. The packaging step stamps the marker only into the copies the
// installers carry, and the program reads it from its own file; a program
// built, or copied by hand, keeps "---" and so never claims the installed
// identity (grouping with the pinned shortcut, taking its toast clicks),
// whatever folder it runs from.
// Windows only; main thread.
#pragma once

#include <optional>
#include <string>

namespace tavrin::shell {

// Whether this program is a copy an installer put in place.
bool is_installed_copy();

// For an installed copy: gives the process the application id as its
// explicit AppUserModelID, so that its windows and toasts group with the
// Start-menu shortcut, a relaunch by the installer included. Call before any
// window exists. Returns the id given, or none (not an installed copy, or
// the system refused it).
std::optional<std::string> adopt_installed_app_id();

// For an installed copy: serves the toast activator for the rest of the
// process. Call on the event loop's thread once its COM apartment exists.
// A failure is dropped: toasts still show, a click just reaches nobody.
void serve_toast_activation();

}  // namespace tavrin::shell
