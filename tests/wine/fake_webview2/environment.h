// ICoreWebView2Environment of the fake runtime. Controllers are completed
// asynchronously from the UI thread's message loop, as the real runtime
// does. UI thread only.
#pragma once

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include "tests/wine/fake_webview2/counted.h"

namespace fake_webview2 {

class Environment final : public ICoreWebView2Environment, private Counted {
 public:
  Environment();

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override;
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override;
};

}  // namespace fake_webview2
