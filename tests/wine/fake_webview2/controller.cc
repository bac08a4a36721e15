#include "tests/wine/fake_webview2/controller.h"

#include "tests/wine/fake_webview2/event_args.h"
#include "tests/wine/fake_webview2/recorder.h"
#include "tests/wine/fake_webview2/ui_queue.h"

namespace fake_webview2 {
namespace {

constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

const wchar_t* child_class() {
  static const wchar_t* name = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = fake_module();
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = L"FakeWebView2Browser";
    RegisterClassW(&window_class);
    return window_class.lpszClassName;
  }();
  return name;
}

nlohmann::json rect_json(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

Controller* Controller::create(HWND parent) {
  HWND child = CreateWindowExW(0, child_class(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                               0, 0, parent, nullptr, fake_module(), nullptr);
  if (child == nullptr) return nullptr;
  return new Controller(parent, child);
}

Controller::Controller(HWND parent, HWND child)
    : Counted("CoreWebView2Controller"), parent_(parent), child_(child), web_view_(new WebView) {
  web_view_->when_browser_process_ends([this] { browser_process_ended(); });
  record_place("created");
}

Controller::~Controller() {
  web_view_->when_browser_process_ends(nullptr);
  if (child_ != nullptr) DestroyWindow(child_);
  web_view_->Release();
}

// WebView2.idl, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
// "The WebView automatically moves to the Closed state"; the host has to
// make a new one. The browser's window goes with its process.
void Controller::browser_process_ended() {
  if (closed_) return;
  closed_ = true;
  web_view_->close();
  DestroyWindow(child_);
  child_ = nullptr;
  record({{"event", "controller_closed_by_runtime"}});
}

HRESULT Controller::check_call(const char* method) const {
  if (!on_ui_thread(std::string("Controller.") + method)) return RPC_E_WRONG_THREAD;
  if (closed_) {
    record({{"call", std::string("Controller.") + method}, {"refused", "closed"}});
    return kClosed;
  }
  return S_OK;
}

void Controller::record_place(const char* call) const {
  RECT client{};
  GetClientRect(parent_, &client);
  RECT child{};
  GetWindowRect(child_, &child);
  MapWindowPoints(HWND_DESKTOP, parent_, reinterpret_cast<POINT*>(&child), 2);
  record({{"call", std::string("Controller.") + call},
          {"bounds", rect_json(bounds_)},
          {"child_window", rect_json(child)},
          {"host_client", rect_json(client)},
          {"visible", visible_}});
}

HRESULT Controller::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2Controller) ||
      IsEqualIID(iid, IID_ICoreWebView2Controller2)) {
    *out = static_cast<ICoreWebView2Controller2*>(this);
    AddRef();
    return S_OK;
  }
  return refuse_interface("CoreWebView2Controller", iid, out);
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
  if (HRESULT hr = check_call("get_IsVisible"); FAILED(hr)) return hr;
  return put_bool(visible_, visible);
}

// WebView2.idl, ICoreWebView2Controller::IsVisible: hides the WebView2 (not
// the host window); the host sets it FALSE while minimised, as the child
// window gets no messages then. Recorded with the bounds it keeps.
HRESULT Controller::put_IsVisible(BOOL visible) {
  if (HRESULT hr = check_call("put_IsVisible"); FAILED(hr)) return hr;
  visible_ = visible != FALSE;
  ShowWindow(child_, visible_ ? SW_SHOWNA : SW_HIDE);
  record_place("put_IsVisible");
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  if (HRESULT hr = check_call("get_Bounds"); FAILED(hr)) return hr;
  if (bounds == nullptr) return E_POINTER;
  *bounds = bounds_;
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
  if (HRESULT hr = check_call("put_Bounds"); FAILED(hr)) return hr;
  bounds_ = bounds;
  MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
             TRUE);
  record_place("put_Bounds");
  return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
  if (HRESULT hr = check_call("get_ParentWindow"); FAILED(hr)) return hr;
  if (parent == nullptr) return E_POINTER;
  *parent = parent_;
  return S_OK;
}

HRESULT Controller::Close() {
  if (!on_ui_thread("Controller.Close")) return RPC_E_WRONG_THREAD;
  record({{"call", "Controller.Close"}, {"again", closed_}});
  if (closed_) return S_OK;
  closed_ = true;
  web_view_->close();
  DestroyWindow(child_);
  child_ = nullptr;
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** web_view) {
  if (HRESULT hr = check_call("get_CoreWebView2"); FAILED(hr)) return hr;
  if (web_view == nullptr) return E_POINTER;
  web_view_->AddRef();
  *web_view = web_view_;
  return S_OK;
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) {
  if (HRESULT hr = check_call("get_DefaultBackgroundColor"); FAILED(hr)) return hr;
  if (color == nullptr) return E_POINTER;
  *color = background_;
  return S_OK;
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  if (HRESULT hr = check_call("put_DefaultBackgroundColor"); FAILED(hr)) return hr;
  // The real runtime takes only opaque or fully transparent colours.
  if (color.A != 0 && color.A != 255) return E_INVALIDARG;
  background_ = color;
  record({{"call", "Controller.put_DefaultBackgroundColor"},
          {"argb", {color.A, color.R, color.G, color.B}}});
  return S_OK;
}

HRESULT Controller::get_ZoomFactor(double*) { return unexpected_call("Controller.get_ZoomFactor"); }
HRESULT Controller::put_ZoomFactor(double) { return unexpected_call("Controller.put_ZoomFactor"); }
HRESULT Controller::add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                          EventRegistrationToken*) {
  return unexpected_call("Controller.add_ZoomFactorChanged");
}
HRESULT Controller::remove_ZoomFactorChanged(EventRegistrationToken) {
  return unexpected_call("Controller.remove_ZoomFactorChanged");
}
HRESULT Controller::SetBoundsAndZoomFactor(RECT, double) {
  return unexpected_call("Controller.SetBoundsAndZoomFactor");
}
// WebView2.idl, ICoreWebView2Controller::MoveFocus: the WebView gets the
// focus (for the programmatic reason, to the element focused before); the
// browser's window takes it from nothing else but a click. Recorded with
// whether the browser's window holds the keyboard focus afterwards.
HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (HRESULT hr = check_call("MoveFocus"); FAILED(hr)) return hr;
  if (reason != COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC &&
      reason != COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT &&
      reason != COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS) {
    return E_INVALIDARG;
  }
  SetFocus(child_);
  record({{"call", "Controller.MoveFocus"},
          {"reason", static_cast<int>(reason)},
          {"focused", GetFocus() == child_},
          {"host_active", GetActiveWindow() == parent_},
          {"host_minimized", IsIconic(parent_) != FALSE}});
  return S_OK;
}
HRESULT Controller::add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                           EventRegistrationToken*) {
  return unexpected_call("Controller.add_MoveFocusRequested");
}
HRESULT Controller::remove_MoveFocusRequested(EventRegistrationToken) {
  return unexpected_call("Controller.remove_MoveFocusRequested");
}
HRESULT Controller::add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) {
  return unexpected_call("Controller.add_GotFocus");
}
HRESULT Controller::remove_GotFocus(EventRegistrationToken) {
  return unexpected_call("Controller.remove_GotFocus");
}
HRESULT Controller::add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) {
  return unexpected_call("Controller.add_LostFocus");
}
HRESULT Controller::remove_LostFocus(EventRegistrationToken) {
  return unexpected_call("Controller.remove_LostFocus");
}
HRESULT Controller::add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                              EventRegistrationToken*) {
  return unexpected_call("Controller.add_AcceleratorKeyPressed");
}
HRESULT Controller::remove_AcceleratorKeyPressed(EventRegistrationToken) {
  return unexpected_call("Controller.remove_AcceleratorKeyPressed");
}
HRESULT Controller::put_ParentWindow(HWND) { return unexpected_call("Controller.put_ParentWindow"); }
// WebView2.idl, ICoreWebView2Controller::NotifyParentWindowPositionChanged:
// tells the WebView that its parent (or an ancestor) window moved, which
// its screen-placed dialogs and accessibility need. Recorded with where the
// host window is on the screen at the call.
HRESULT Controller::NotifyParentWindowPositionChanged() {
  if (HRESULT hr = check_call("NotifyParentWindowPositionChanged"); FAILED(hr)) return hr;
  RECT host{};
  GetWindowRect(parent_, &host);
  record(
      {{"call", "Controller.NotifyParentWindowPositionChanged"}, {"host_screen", rect_json(host)}});
  return S_OK;
}

}  // namespace fake_webview2
