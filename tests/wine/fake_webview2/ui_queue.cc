#include "tests/wine/fake_webview2/ui_queue.h"

#include <windows.h>

#include "tests/wine/fake_webview2/recorder.h"

namespace fake_webview2 {
namespace {

constexpr UINT kRunTask = WM_APP + 1;
constexpr UINT_PTR kPollTimer = 1;
HWND queue_window = nullptr;
std::function<void()>* poll_task = nullptr;

LRESULT CALLBACK queue_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    auto* task = reinterpret_cast<std::function<void()>*>(lparam);
    (*task)();
    delete task;
    return 0;
  }
  if (message == WM_TIMER && wparam == kPollTimer && poll_task != nullptr) {
    (*poll_task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

HINSTANCE fake_module() {
  static HMODULE module = [] {
    HMODULE found = nullptr;
    // Pinned: the loader may unload the runtime library, but the windows
    // and callbacks made from it live as long as the process.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&queue_proc), &found);
    return found;
  }();
  return module;
}

bool start_ui_queue(std::function<void()> poll) {
  if (queue_window != nullptr) return true;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = queue_proc;
  window_class.hInstance = fake_module();
  window_class.lpszClassName = L"FakeWebView2Queue";
  RegisterClassW(&window_class);
  queue_window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, window_class.hInstance, nullptr);
  if (queue_window == nullptr) return false;
  set_ui_thread(GetCurrentThreadId());
  poll_task = new std::function<void()>(std::move(poll));
  // Once now: commands written before the program started (an unreachable
  // address) are in place before its first navigation.
  (*poll_task)();
  SetTimer(queue_window, kPollTimer, 50, nullptr);
  return true;
}

void post_to_ui(std::function<void()> task) {
  auto* copy = new std::function<void()>(std::move(task));
  if (!PostMessageW(queue_window, kRunTask, 0, reinterpret_cast<LPARAM>(copy))) {
    record({{"event", "post_failed"}});
    delete copy;
  }
}

}  // namespace fake_webview2
