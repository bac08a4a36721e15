#include "framework/win32/message_wait.h"

#include <string>

#include "framework/win32/system_error.h"

namespace tavrin::win32 {

std::expected<void, app::Error> dispatch_messages_until(const std::function<bool()>& done,
                                                        DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  // Wakes the wait when nothing else arrives, so the deadline is seen.
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
  std::expected<void, app::Error> outcome;
  MSG msg{};
  while (!done()) {
    if (GetTickCount64() >= deadline) {
      outcome = std::unexpected(app::Error{"no answer from the WebView2 runtime within " +
                                           std::to_string(timeout_ms / 1000) + " seconds"});
      break;
    }
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      outcome = std::unexpected(app::Error{"the event loop ended while the browser was being made"});
      break;
    }
    if (got == -1) {
      outcome = std::unexpected(last_error());
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (timer != 0) KillTimer(nullptr, timer);
  return outcome;
}

}  // namespace tavrin::win32
