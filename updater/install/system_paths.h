// The few things the installation asks of the system about places. Each
// is one small function so that every system supplies its own form
// (system_paths_linux.cc here; system_paths_windows.cc on Windows).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "updater/install/error.h"

namespace tavrin::updater::install {

// The user's temporary-files directory: TMPDIR when set and not empty,
// else /tmp.
std::filesystem::path user_temp_dir();

// The environment variable SYSTEMROOT, if it can be read.
std::optional<std::string> system_root();

// The file of the running program: the bundle file named by APPIMAGE when
// set to an absolute path (the bundle's runtime sets it, and the program
// itself then runs from a read-only mount), else the file behind
// /proc/self/exe.
std::expected<std::filesystem::path, Error> running_executable();

}  // namespace tavrin::updater::install
