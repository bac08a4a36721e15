// Where the engine finds the command channel's web-process module: a
// folder in the user's cache folder named after the module's own bytes, so
// that programs of different versions never load each other's module. The
// program carries the module (web_process/channel_module.cc, compiled in
// as data) and writes it there when it is missing or differs, by writing a
// new file and renaming it over the old one, so that a web process never
// loads a half-written module. Event-loop thread only.
#pragma once

#include <expected>
#include <string>

#include "framework/core/error.h"

namespace tavrin::gtk {

// The module's file in that folder.
inline constexpr char kWebProcessModuleFile[] = "channel.so";

// The folder, made and filled on the first call; the same path afterwards.
std::expected<std::string, app::Error> web_process_folder(const std::string& app_identifier);

}  // namespace tavrin::gtk
