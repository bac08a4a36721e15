// Starting the installer: the one step that differs between systems. The
// Windows build supplies its own launch_installer (the shell's "open" verb
// with the file and the joined parameters, shown normally); this system's
// form is in launcher_posix.cc.
#pragma once

#include <expected>
#include <functional>

#include "updater/install/command_line.h"
#include "updater/install/error.h"

namespace tavrin::updater::install {

// Starts `command` and returns without waiting for it. A failure carries
// the system's error (ErrorKind::kLaunch).
using Launcher = std::function<std::expected<void, Error>(const LaunchCommand& command)>;

// This system's launcher. POSIX: spawns command.file with command.arguments
// as its argument list (the file itself as argument zero) in a session of
// its own, with no signal blocked, and never reaps it: the caller ends
// right after.
std::expected<void, Error> launch_installer(const LaunchCommand& command);

}  // namespace tavrin::updater::install
