// Keyboard focus: the web view takes it only from a click or from
// ICoreWebView2Controller::MoveFocus, so typing reaches the page after the
// window is shown, and again after the user switched to another window
// and back, only when the host hands it over.
#include "tests/windows_check/checks.h"

namespace tavrin::windows_check {
namespace {

constexpr wchar_t kOtherClass[] = L"TavrinCheckOtherWindow";
constexpr const wchar_t* kHasFocus = L"document.hasFocus()";

CheckResult page_has_focus(CheckContext& context, const char* when) {
  auto focused = probe_until(
      context, "focus", kHasFocus, [](const nlohmann::json& r) { return r == true; },
      std::string("keyboard focus in the page ") + when);
  if (focused) return {};
  // The system may refuse a program the foreground; then the page cannot
  // have focus whatever the shell does.
  if (GetForegroundWindow() != context.host.window()) {
    return fail(focused.error().message + "; the check window is not in front");
  }
  return std::unexpected(focused.error());
}

// Brings `window` to the front and waits until the system says it is.
CheckResult bring_to_front(HWND window, const char* what) {
  SetForegroundWindow(window);
  auto waited = wait_until([window] { return GetForegroundWindow() == window; },
                           std::string(what) + " in front");
  if (!waited) return std::unexpected(waited.error());
  return {};
}

}  // namespace

CheckResult check_focus_after_show(CheckContext& context) {
  return page_has_focus(context, "after the window was shown");
}

CheckResult check_focus_after_activation(CheckContext& context) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kOtherClass;
  RegisterClassExW(&wc);
  HWND other = CreateWindowExW(0, kOtherClass, L"Tavrin check: another window",
                               WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 300, 200,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (other == nullptr) return fail("another window could not be made");
  ShowWindow(other, SW_SHOWNORMAL);
  auto away = bring_to_front(other, "the other window");
  if (away) {
    // Asked while the other window is in front: the page has lost focus
    // (its answer does not matter; a stand-in for the page learns of it).
    auto blurred = probe(context, "blur", kHasFocus);
    if (!blurred) away = std::unexpected(blurred.error());
  }
  if (away) away = bring_to_front(context.host.window(), "the check window");
  DestroyWindow(other);
  if (!away) return away;
  return page_has_focus(context, "after the window was activated again");
}

}  // namespace tavrin::windows_check
