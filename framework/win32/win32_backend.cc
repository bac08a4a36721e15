// The Windows backend: top-level Win32 windows holding the system's
// embedded browser, and the GetMessageW event loop on the main thread.
#include <windows.h>
#include <objbase.h>

#include <map>
#include <memory>
#include <optional>

#include "framework/core/backend.h"
#include "framework/win32/main_window.h"
#include "framework/win32/message_hook.h"
#include "framework/win32/system_error.h"

namespace tavrin::win32 {
namespace {

constexpr wchar_t kLoopClassName[] = L"TavrinEventLoop";
constexpr UINT kTaskMessage = WM_APP + 1;
constexpr UINT kReadyMessage = WM_APP + 2;
constexpr int kSetupFailedStatus = 101;

MessageHook g_message_hook;

using SetDpiAwarenessContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);

// Per-monitor (v2) DPI awareness from Windows 10 1703 on; the
// system-wide form on systems without it.
void become_dpi_aware() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  FARPROC proc = user32 ? GetProcAddress(user32, "SetProcessDpiAwarenessContext") : nullptr;
  auto set_context = reinterpret_cast<SetDpiAwarenessContextFn>(reinterpret_cast<void*>(proc));
  if (set_context && set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
  SetProcessDPIAware();
}

class Win32Backend final : public app::Backend {
 public:
  explicit Win32Backend(app::BackendDelegate& delegate)
      : delegate_(delegate), loop_thread_(GetCurrentThreadId()) {
    become_dpi_aware();
    // The browser runtime's objects live in this thread's single-threaded
    // apartment; their completions arrive through its messages.
    com_initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    // A message-only window carries posted tasks: unlike thread messages,
    // its messages survive the modal loops of window moves and dialogs.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = loop_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kLoopClassName;
    RegisterClassExW(&wc);
    loop_window_ = CreateWindowExW(0, kLoopClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), this);
  }

  ~Win32Backend() override {
    windows_.clear();
    if (loop_window_ != nullptr) DestroyWindow(loop_window_);
    if (com_initialised_) CoUninitialize();
  }

  std::expected<int, app::Error> run(
      std::function<std::expected<void, app::Error>()> on_ready) override {
    loop_thread_ = GetCurrentThreadId();
    if (loop_window_ == nullptr) return std::unexpected(last_error());
    ready_ = std::move(on_ready);
    PostMessageW(loop_window_, kReadyMessage, 0, 0);
    MSG msg{};
    for (;;) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) break;  // WM_QUIT
      if (got == -1) return std::unexpected(last_error());
      if (g_message_hook && g_message_hook(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (failure_) return std::unexpected(*failure_);
    return static_cast<int>(msg.wParam);
  }

  std::expected<void, app::Error> create_window(const app::WindowSpec& spec) override {
    // Not built for WebView2 yet: a module that needs its scheme must not
    // start without it.
    if (!spec.uri_schemes.empty()) {
      return std::unexpected(
          app::Error{"modules' URI schemes are not served on Windows (scheme " +
                     spec.uri_schemes.front() + ")"});
    }
    auto window = MainWindow::create(spec, *this, delegate_, [this, label = spec.config.label] {
      delegate_.on_window_closed(label);
      // Not erased here: this runs inside the window's own destruction.
      post([this, label] { windows_.erase(label); });
    });
    if (!window) return std::unexpected(window.error());
    windows_[spec.config.label] = std::move(*window);
    return {};
  }

  void close_all_windows() override {
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [label, window] : windows) window->destroy_quietly();
  }

  void quit(int code) override {
    if (quitting_) return;
    quitting_ = true;
    PostQuitMessage(code);
  }

  void post(std::function<void()> task) override {
    auto* heap = new std::function<void()>(std::move(task));
    if (loop_window_ == nullptr ||
        !PostMessageW(loop_window_, kTaskMessage, 0, reinterpret_cast<LPARAM>(heap))) {
      delete heap;
    }
  }

  bool on_loop_thread() const override { return GetCurrentThreadId() == loop_thread_; }

 private:
  static LRESULT CALLBACK loop_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == kTaskMessage) {
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      (*task)();
      return 0;
    }
    if (message == kReadyMessage && self != nullptr) {
      if (auto ok = self->ready_(); !ok) {
        self->failure_ = ok.error();
        self->quit(kSetupFailedStatus);
      }
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  app::BackendDelegate& delegate_;
  DWORD loop_thread_;
  HWND loop_window_ = nullptr;
  std::function<std::expected<void, app::Error>()> ready_;
  std::optional<app::Error> failure_;
  std::map<std::string, std::unique_ptr<MainWindow>> windows_;
  bool quitting_ = false;
  bool com_initialised_ = false;
};

}  // namespace

void set_message_hook(MessageHook hook) { g_message_hook = std::move(hook); }

}  // namespace tavrin::win32

namespace tavrin::app {

std::unique_ptr<Backend> make_backend(BackendDelegate& delegate) {
  return std::make_unique<win32::Win32Backend>(delegate);
}

}  // namespace tavrin::app
