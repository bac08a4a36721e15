// Strings the WebView2 runtime hands out: allocated with CoTaskMemAlloc,
// owned by the caller, UTF-16. UI thread only, like every runtime call.
#pragma once

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <string>

namespace tavrin::win32 {

// `text` as UTF-8 (empty when null); frees it.
std::string take_string(LPWSTR text);

// The URL of the document the web view shows, as the engine reports it;
// empty when it cannot say.
std::string source_of(ICoreWebView2* webview);

}  // namespace tavrin::win32
