// The event-argument objects the fake raises its events with. Each holds
// what the event reports and, for the arguments a handler may change
// (Cancel, Handled, NewWindow), what the handlers left there. UI thread.
#pragma once

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <cstdint>
#include <optional>
#include <string>

#include "tests/wine/fake_webview2/counted.h"

namespace fake_webview2 {

class NavigationStartingArgs final : public ICoreWebView2NavigationStartingEventArgs,
                                     private Counted {
 public:
  NavigationStartingArgs(std::wstring uri, bool user_initiated, bool redirected, UINT64 id);
  bool cancelled() const { return cancel_; }

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  std::wstring uri_;
  bool user_initiated_;
  bool redirected_;
  UINT64 id_;
  bool cancel_ = false;
};

class ContentLoadingArgs final : public ICoreWebView2ContentLoadingEventArgs, private Counted {
 public:
  ContentLoadingArgs(UINT64 id, bool error_page);

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  UINT64 id_;
  bool error_page_;
};

class SourceChangedArgs final : public ICoreWebView2SourceChangedEventArgs, private Counted {
 public:
  explicit SourceChangedArgs(bool new_document);

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override;

 private:
  bool new_document_;
};

// With the HTTP status of the answer (0 when none came), as
// ICoreWebView2NavigationCompletedEventArgs2 gives it.
class NavigationCompletedArgs final : public ICoreWebView2NavigationCompletedEventArgs2,
                                      private Counted {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id,
                          int http_status);

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) override;

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
  int http_status_;
};

// A message the top-level document posted: `json` is its JSON text, and
// `text` its string when the page posted a string.
class WebMessageReceivedArgs final : public ICoreWebView2WebMessageReceivedEventArgs,
                                     private Counted {
 public:
  WebMessageReceivedArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text);

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

 private:
  std::wstring source_;
  std::wstring json_;
  std::optional<std::wstring> text_;
};

class NewWindowRequestedArgs final : public ICoreWebView2NewWindowRequestedEventArgs,
                                     private Counted {
 public:
  NewWindowRequestedArgs(std::wstring uri, bool user_initiated);
  ~NewWindowRequestedArgs() override;
  bool handled() const { return handled_; }
  bool new_window_given() const { return new_window_ != nullptr; }

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override;
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override;

 private:
  std::wstring uri_;
  bool user_initiated_;
  bool handled_ = false;
  ICoreWebView2* new_window_ = nullptr;
};

class ProcessFailedArgs final : public ICoreWebView2ProcessFailedEventArgs, private Counted {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// A request of the page's for a permission; `state()` is what the
// handlers left (COREWEBVIEW2_PERMISSION_STATE_DEFAULT: nobody decided).
class PermissionRequestedArgs final : public ICoreWebView2PermissionRequestedEventArgs,
                                      private Counted {
 public:
  PermissionRequestedArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated);
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override;
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override;

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  bool user_initiated_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// Records a QueryInterface the object refused, with the interface id asked
// for; answers E_NOINTERFACE.
HRESULT refuse_interface(const char* object, REFIID iid, void** out);

// Answers QueryInterface for an object that implements exactly `Interface`
// (and IUnknown).
template <class Interface>
HRESULT query_single(Interface* self, const char* object, REFIID iid, REFIID own, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
    *out = self;
    self->AddRef();
    return S_OK;
  }
  return refuse_interface(object, iid, out);
}

// Writes a BOOL result.
inline HRESULT put_bool(bool value, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = value ? TRUE : FALSE;
  return S_OK;
}

}  // namespace fake_webview2
