// ICoreWebView2Controller2 of the fake: a child window of the host window
// stands for the browser's own window, so its place follows put_Bounds and
// put_IsVisible as the real one does. Each change is recorded together
// with the host window's client area at that moment. UI thread only.
#pragma once

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include "tests/wine/fake_webview2/counted.h"
#include "tests/wine/fake_webview2/web_view.h"

namespace fake_webview2 {

class Controller final : public ICoreWebView2Controller2, private Counted {
 public:
  // Makes the child window in `parent`; null when that fails.
  static Controller* create(HWND parent);
  ~Controller() override;

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override;
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override;
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                                      EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;

 private:
  Controller(HWND parent, HWND child);
  HRESULT check_call(const char* method) const;
  void browser_process_ended();
  void record_place(const char* call) const;

  HWND parent_;
  HWND child_;
  WebView* web_view_;
  bool closed_ = false;
  bool visible_ = true;
  RECT bounds_{};
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

}  // namespace fake_webview2
