// The browser profile of the shell's windows: cookies, web storage and
// cache kept by the runtime in a per-user folder named after the
// application identifier, below the user's local application-data folder,
// so the hosted page's sign-in survives restarts and updates. The shell
// never deletes it.
#pragma once

#include <expected>
#include <string>

#include "framework/core/error.h"

namespace tavrin::win32 {

// "<FOLDERID_LocalAppData>\<app_identifier>" (the runtime makes its own
// subfolders inside). Fails when the known folder cannot be had or the
// identifier is not a plain folder name.
std::expected<std::wstring, app::Error> browser_profile_folder(const std::string& app_identifier);

}  // namespace tavrin::win32
