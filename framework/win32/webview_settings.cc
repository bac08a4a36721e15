#include "framework/win32/webview_settings.h"

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include "framework/win32/com_ptr.h"
#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::win32 {
namespace {

std::unexpected<app::Error> failed(const char* what, HRESULT result) {
  return std::unexpected(app::Error{std::string("the web view's ") + what +
                                    " could not be set: " + hresult_error(result).message});
}

}  // namespace

std::expected<void, app::Error> apply_webview_settings(ICoreWebView2* webview,
                                                       const app::WindowConfig& config) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT result = webview->get_Settings(settings.put());
  if (FAILED(result) || !settings) return failed("settings", result);
  struct Flag {
    const char* what;
    HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*put)(BOOL);
    bool value;
  };
  const Flag flags[] = {
      {"scripting", &ICoreWebView2Settings::put_IsScriptEnabled, !config.javascript_disabled},
      // The command channel's only transport.
      {"message channel", &ICoreWebView2Settings::put_IsWebMessageEnabled, true},
      // The shell lends the page nothing through host objects.
      {"host objects", &ICoreWebView2Settings::put_AreHostObjectsAllowed, false},
      {"developer tools", &ICoreWebView2Settings::put_AreDevToolsEnabled,
       config.devtools.value_or(false)},
      // The engine's own menu, as WebKitGTK shows it on Linux.
      {"context menus", &ICoreWebView2Settings::put_AreDefaultContextMenusEnabled, true},
      // A browser's link preview has no place in an application window.
      {"status bar", &ICoreWebView2Settings::put_IsStatusBarEnabled, false},
      {"zoom keys", &ICoreWebView2Settings::put_IsZoomControlEnabled, config.zoom_hotkeys_enabled},
  };
  for (const Flag& flag : flags) {
    result = (settings.get()->*flag.put)(flag.value ? TRUE : FALSE);
    if (FAILED(result)) return failed(flag.what, result);
  }
  if (config.user_agent) {
    auto settings2 = settings.query<ICoreWebView2Settings2>();
    if (!settings2) return failed("user agent", E_NOINTERFACE);
    result = settings2->put_UserAgent(to_wide(*config.user_agent).c_str());
    if (FAILED(result)) return failed("user agent", result);
  }
  return {};
}

std::expected<void, app::Error> apply_background(ICoreWebView2Controller* controller,
                                                 const app::WindowConfig& config) {
  auto controller2 = ComPtr<ICoreWebView2Controller>::share(controller).query<ICoreWebView2Controller2>();
  if (!controller2) return failed("background colour", E_NOINTERFACE);
  COREWEBVIEW2_COLOR color{255, 255, 255, 255};
  if (config.background_color) {
    const auto& c = *config.background_color;
    color = COREWEBVIEW2_COLOR{static_cast<BYTE>(config.transparent ? 0 : 255), c.red, c.green,
                               c.blue};
  }
  const HRESULT result = controller2->put_DefaultBackgroundColor(color);
  if (FAILED(result)) return failed("background colour", result);
  return {};
}

}  // namespace tavrin::win32
