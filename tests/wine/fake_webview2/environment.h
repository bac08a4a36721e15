// ICoreWebView2Environment5 of the fake runtime. Controllers are completed
// asynchronously from the UI thread's message loop, as the real runtime
// does. UI thread only.
#pragma once

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include "tests/wine/fake_webview2/counted.h"
#include "tests/wine/fake_webview2/event_source.h"

namespace fake_webview2 {

class Environment final : public ICoreWebView2Environment5, private Counted {
 public:
  Environment();
  ~Environment() override;

  // The browser process has ended and let go of everything: every
  // environment still alive raises BrowserProcessExited (kind: failed).
  static void browser_process_exited();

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
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                     ICoreWebView2WebResourceRequest**) override;
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override;
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override;
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override;
  HRESULT STDMETHODCALLTYPE
  add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                           EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override;

 private:
  EventSource<ICoreWebView2BrowserProcessExitedEventHandler> browser_process_exited_;
};

}  // namespace fake_webview2
