#include "tests/wine/fake_webview2/event_args.h"

#include "tests/wine/fake_webview2/recorder.h"

namespace fake_webview2 {

HRESULT refuse_interface(const char* object, REFIID iid, void** out) {
  wchar_t text[40] = L"";
  StringFromGUID2(iid, text, 40);
  record({{"event", "interface_refused"}, {"object", object}, {"iid", utf8(text)}});
  *out = nullptr;
  return E_NOINTERFACE;
}

NavigationStartingArgs::NavigationStartingArgs(std::wstring uri, bool user_initiated,
                                               bool redirected, UINT64 id)
    : Counted("NavigationStartingEventArgs"),
      uri_(std::move(uri)),
      user_initiated_(user_initiated),
      redirected_(redirected),
      id_(id) {}

HRESULT NavigationStartingArgs::QueryInterface(REFIID iid, void** out) {
  return query_single(this, "NavigationStartingEventArgs", iid, IID_ICoreWebView2NavigationStartingEventArgs, out);
}
HRESULT NavigationStartingArgs::get_Uri(LPWSTR* uri) { return copy_out(uri_, uri); }
HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* value) {
  return put_bool(user_initiated_, value);
}
HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* value) { return put_bool(redirected_, value); }
HRESULT NavigationStartingArgs::get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) {
  return unexpected_call("NavigationStartingEventArgs.get_RequestHeaders");
}
HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel) { return put_bool(cancel_, cancel); }
HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel) {
  cancel_ = cancel != FALSE;
  return S_OK;
}
HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id) {
  if (id == nullptr) return E_POINTER;
  *id = id_;
  return S_OK;
}

ContentLoadingArgs::ContentLoadingArgs(UINT64 id, bool error_page)
    : Counted("ContentLoadingEventArgs"), id_(id), error_page_(error_page) {}

HRESULT ContentLoadingArgs::QueryInterface(REFIID iid, void** out) {
  return query_single(this, "ContentLoadingEventArgs", iid, IID_ICoreWebView2ContentLoadingEventArgs, out);
}
HRESULT ContentLoadingArgs::get_IsErrorPage(BOOL* value) { return put_bool(error_page_, value); }
HRESULT ContentLoadingArgs::get_NavigationId(UINT64* id) {
  if (id == nullptr) return E_POINTER;
  *id = id_;
  return S_OK;
}

SourceChangedArgs::SourceChangedArgs(bool new_document)
    : Counted("SourceChangedEventArgs"), new_document_(new_document) {}

HRESULT SourceChangedArgs::QueryInterface(REFIID iid, void** out) {
  return query_single(this, "SourceChangedEventArgs", iid, IID_ICoreWebView2SourceChangedEventArgs, out);
}
HRESULT SourceChangedArgs::get_IsNewDocument(BOOL* value) { return put_bool(new_document_, value); }

NavigationCompletedArgs::NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                                 UINT64 id, int http_status)
    : Counted("NavigationCompletedEventArgs"),
      success_(success),
      status_(status),
      id_(id),
      http_status_(http_status) {}

HRESULT NavigationCompletedArgs::QueryInterface(REFIID iid, void** out) {
  if (out != nullptr && IsEqualIID(iid, IID_ICoreWebView2NavigationCompletedEventArgs)) {
    *out = static_cast<ICoreWebView2NavigationCompletedEventArgs*>(this);
    AddRef();
    return S_OK;
  }
  return query_single(this, "NavigationCompletedEventArgs", iid,
                      IID_ICoreWebView2NavigationCompletedEventArgs2, out);
}
// WebView2.idl, ICoreWebView2NavigationCompletedEventArgs2::HttpStatusCode:
// the answer's status when the navigation involved an HTTP request, 0 when
// it failed before an answer came or was no HTTP request at all.
HRESULT NavigationCompletedArgs::get_HttpStatusCode(int* value) {
  if (value == nullptr) return E_POINTER;
  *value = http_status_;
  return S_OK;
}
HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* value) { return put_bool(success_, value); }
HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) {
  if (status == nullptr) return E_POINTER;
  *status = status_;
  return S_OK;
}
HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* id) {
  if (id == nullptr) return E_POINTER;
  *id = id_;
  return S_OK;
}

WebMessageReceivedArgs::WebMessageReceivedArgs(std::wstring source, std::wstring json,
                                               std::optional<std::wstring> text)
    : Counted("WebMessageReceivedEventArgs"),
      source_(std::move(source)),
      json_(std::move(json)),
      text_(std::move(text)) {}

HRESULT WebMessageReceivedArgs::QueryInterface(REFIID iid, void** out) {
  return query_single(this, "WebMessageReceivedEventArgs", iid, IID_ICoreWebView2WebMessageReceivedEventArgs, out);
}
HRESULT WebMessageReceivedArgs::get_Source(LPWSTR* source) { return copy_out(source_, source); }
HRESULT WebMessageReceivedArgs::get_WebMessageAsJson(LPWSTR* json) { return copy_out(json_, json); }
HRESULT WebMessageReceivedArgs::TryGetWebMessageAsString(LPWSTR* text) {
  if (text == nullptr) return E_POINTER;
  // What the real runtime does for a message that is not a string.
  if (!text_) {
    *text = nullptr;
    return E_INVALIDARG;
  }
  return copy_out(*text_, text);
}

NewWindowRequestedArgs::NewWindowRequestedArgs(std::wstring uri, bool user_initiated)
    : Counted("NewWindowRequestedEventArgs"), uri_(std::move(uri)), user_initiated_(user_initiated) {}

NewWindowRequestedArgs::~NewWindowRequestedArgs() {
  if (new_window_ != nullptr) new_window_->Release();
}

HRESULT NewWindowRequestedArgs::QueryInterface(REFIID iid, void** out) {
  return query_single(this, "NewWindowRequestedEventArgs", iid, IID_ICoreWebView2NewWindowRequestedEventArgs, out);
}
HRESULT NewWindowRequestedArgs::get_Uri(LPWSTR* uri) { return copy_out(uri_, uri); }
HRESULT NewWindowRequestedArgs::put_NewWindow(ICoreWebView2* window) {
  if (window != nullptr) window->AddRef();
  if (new_window_ != nullptr) new_window_->Release();
  new_window_ = window;
  return S_OK;
}
HRESULT NewWindowRequestedArgs::get_NewWindow(ICoreWebView2** window) {
  if (window == nullptr) return E_POINTER;
  *window = new_window_;
  if (new_window_ != nullptr) new_window_->AddRef();
  return S_OK;
}
HRESULT NewWindowRequestedArgs::put_Handled(BOOL handled) {
  handled_ = handled != FALSE;
  return S_OK;
}
HRESULT NewWindowRequestedArgs::get_Handled(BOOL* handled) { return put_bool(handled_, handled); }
HRESULT NewWindowRequestedArgs::get_IsUserInitiated(BOOL* value) {
  return put_bool(user_initiated_, value);
}
HRESULT NewWindowRequestedArgs::GetDeferral(ICoreWebView2Deferral**) {
  return unexpected_call("NewWindowRequestedEventArgs.GetDeferral");
}
HRESULT NewWindowRequestedArgs::get_WindowFeatures(ICoreWebView2WindowFeatures**) {
  return unexpected_call("NewWindowRequestedEventArgs.get_WindowFeatures");
}

PermissionRequestedArgs::PermissionRequestedArgs(std::wstring uri,
                                                 COREWEBVIEW2_PERMISSION_KIND kind,
                                                 bool user_initiated)
    : Counted("PermissionRequestedEventArgs"),
      uri_(std::move(uri)),
      kind_(kind),
      user_initiated_(user_initiated) {}

HRESULT PermissionRequestedArgs::QueryInterface(REFIID iid, void** out) {
  return query_single(this, "PermissionRequestedEventArgs", iid,
                      IID_ICoreWebView2PermissionRequestedEventArgs, out);
}
HRESULT PermissionRequestedArgs::get_Uri(LPWSTR* uri) { return copy_out(uri_, uri); }
HRESULT PermissionRequestedArgs::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = kind_;
  return S_OK;
}
HRESULT PermissionRequestedArgs::get_IsUserInitiated(BOOL* value) {
  return put_bool(user_initiated_, value);
}
HRESULT PermissionRequestedArgs::get_State(COREWEBVIEW2_PERMISSION_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}
HRESULT PermissionRequestedArgs::put_State(COREWEBVIEW2_PERMISSION_STATE state) {
  state_ = state;
  return S_OK;
}
HRESULT PermissionRequestedArgs::GetDeferral(ICoreWebView2Deferral**) {
  return unexpected_call("PermissionRequestedEventArgs.GetDeferral");
}

ProcessFailedArgs::ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
    : Counted("ProcessFailedEventArgs"), kind_(kind) {}

HRESULT ProcessFailedArgs::QueryInterface(REFIID iid, void** out) {
  return query_single(this, "ProcessFailedEventArgs", iid, IID_ICoreWebView2ProcessFailedEventArgs, out);
}
HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = kind_;
  return S_OK;
}

}  // namespace fake_webview2
