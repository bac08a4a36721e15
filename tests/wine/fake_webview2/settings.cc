#include "tests/wine/fake_webview2/settings.h"

#include "tests/wine/fake_webview2/event_args.h"
#include "tests/wine/fake_webview2/recorder.h"

namespace fake_webview2 {

Settings::Settings() : Counted("Settings") {}

HRESULT Settings::QueryInterface(REFIID iid, void** out) {
  return query_single(this, "Settings", iid, IID_ICoreWebView2Settings, out);
}

bool Settings::value(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? true : it->second;
}

HRESULT Settings::get(const char* name, BOOL* out) {
  if (!on_ui_thread(std::string("Settings.get_") + name)) return RPC_E_WRONG_THREAD;
  return put_bool(value(name), out);
}

HRESULT Settings::put(const char* name, BOOL value) {
  if (!on_ui_thread(std::string("Settings.put_") + name)) return RPC_E_WRONG_THREAD;
  values_[name] = value != FALSE;
  record({{"call", std::string("Settings.put_") + name}, {"value", value != FALSE}});
  return S_OK;
}

HRESULT Settings::get_IsScriptEnabled(BOOL* value) { return get("IsScriptEnabled", value); }
HRESULT Settings::put_IsScriptEnabled(BOOL value) { return put("IsScriptEnabled", value); }
HRESULT Settings::get_IsWebMessageEnabled(BOOL* value) { return get("IsWebMessageEnabled", value); }
HRESULT Settings::put_IsWebMessageEnabled(BOOL value) { return put("IsWebMessageEnabled", value); }
HRESULT Settings::get_AreDefaultScriptDialogsEnabled(BOOL* value) { return get("AreDefaultScriptDialogsEnabled", value); }
HRESULT Settings::put_AreDefaultScriptDialogsEnabled(BOOL value) { return put("AreDefaultScriptDialogsEnabled", value); }
HRESULT Settings::get_IsStatusBarEnabled(BOOL* value) { return get("IsStatusBarEnabled", value); }
HRESULT Settings::put_IsStatusBarEnabled(BOOL value) { return put("IsStatusBarEnabled", value); }
HRESULT Settings::get_AreDevToolsEnabled(BOOL* value) { return get("AreDevToolsEnabled", value); }
HRESULT Settings::put_AreDevToolsEnabled(BOOL value) { return put("AreDevToolsEnabled", value); }
HRESULT Settings::get_AreDefaultContextMenusEnabled(BOOL* value) { return get("AreDefaultContextMenusEnabled", value); }
HRESULT Settings::put_AreDefaultContextMenusEnabled(BOOL value) { return put("AreDefaultContextMenusEnabled", value); }
HRESULT Settings::get_AreHostObjectsAllowed(BOOL* value) { return get("AreHostObjectsAllowed", value); }
HRESULT Settings::put_AreHostObjectsAllowed(BOOL value) { return put("AreHostObjectsAllowed", value); }
HRESULT Settings::get_IsZoomControlEnabled(BOOL* value) { return get("IsZoomControlEnabled", value); }
HRESULT Settings::put_IsZoomControlEnabled(BOOL value) { return put("IsZoomControlEnabled", value); }
HRESULT Settings::get_IsBuiltInErrorPageEnabled(BOOL* value) { return get("IsBuiltInErrorPageEnabled", value); }
HRESULT Settings::put_IsBuiltInErrorPageEnabled(BOOL value) { return put("IsBuiltInErrorPageEnabled", value); }

}  // namespace fake_webview2
