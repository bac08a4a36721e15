#include "tests/windows_check/checks.h"

#include "framework/win32/message_wait.h"

namespace tavrin::windows_check {

std::unexpected<app::Error> fail(const std::string& what) {
  return std::unexpected(app::Error{what});
}

std::expected<nlohmann::json, app::Error> probe(CheckContext& context, const char* name,
                                                const std::wstring& body) {
  auto webview = context.host.webview();
  if (!webview) return fail("the window has no web view");
  std::wstring script = L"/* check:";
  for (const char* c = name; *c != '\0'; ++c) script += static_cast<wchar_t>(*c);
  script += L" */ " + body;
  return run_script(webview.get(), script);
}

std::expected<nlohmann::json, app::Error> probe_until(
    CheckContext& context, const char* name, const std::wstring& body,
    const std::function<bool(const nlohmann::json&)>& ready, const std::string& what) {
  const ULONGLONG deadline = GetTickCount64() + kWaitMs;
  nlohmann::json last;
  for (;;) {
    auto result = probe(context, name, body);
    if (!result) return result;
    if (ready(*result)) return result;
    last = *result;
    if (GetTickCount64() > deadline) return fail("no " + what + " (the page says " + last.dump() + ")");
    // A pause between the questions, still dispatching the loop's messages.
    (void)win32::dispatch_messages_until([] { return false; }, 100);
  }
}

}  // namespace tavrin::windows_check
