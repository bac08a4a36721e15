// Finding the system's embedded browser runtime (WebView2) the way its
// maker documents it: through the SDK's loader library, WebView2Loader.dll
// beside the program, which applies every rule of its own (installed
// Evergreen runtimes per machine and per user, preview channels, fixed
// versions named by policy, the documented overrides). Event-loop thread.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

#include "framework/core/error.h"

namespace tavrin::win32 {

// The version of the runtime the loader would use, as the loader gives it;
// fails with "the WebView2 runtime is not installed" when it finds none,
// and with the loader's reason when the loader cannot be loaded or asked.
std::expected<std::string, app::Error> installed_webview_runtime();

// The loader library's environment-creating entry point.
std::expected<FARPROC, app::Error> webview_loader_entry();

}  // namespace tavrin::win32
