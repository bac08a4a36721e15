// Finding the system's embedded browser runtime (WebView2) the way its
// maker documents it: the runtime's version under the EdgeUpdate client
// key of the runtime, per machine or per user, and the loader library
// that hands out its environment.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

#include "framework/core/error.h"

namespace tavrin::win32 {

// The installed runtime's version text (the "pv" value): the first of the
// per-machine key (32-bit view on 64-bit Windows), the per-machine key,
// the per-user key that holds a version other than empty or "0.0.0.0".
std::expected<std::string, app::Error> installed_webview_runtime();

// The loader library's environment-creating entry point, from
// WebView2Loader.dll beside the executable or on the search path.
std::expected<FARPROC, app::Error> webview_loader_entry();

}  // namespace tavrin::win32
