// A window's configuration applied to its web view: what the page may use
// (scripts, the message channel), what the user gets (context menus,
// developer tools, zoom keys) and the colour behind the page until it
// paints. Event-loop thread only.
#pragma once

#include <expected>

#include "framework/core/config.h"
#include "framework/core/error.h"

struct ICoreWebView2;
struct ICoreWebView2Controller;

namespace tavrin::win32 {

std::expected<void, app::Error> apply_webview_settings(ICoreWebView2* webview,
                                                       const app::WindowConfig& config);

// The configured background (opaque white when none); the runtime takes
// only fully opaque or fully transparent colours.
std::expected<void, app::Error> apply_background(ICoreWebView2Controller* controller,
                                                 const app::WindowConfig& config);

}  // namespace tavrin::win32
