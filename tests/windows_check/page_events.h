// What the checks read through the runtime itself: the web view's
// navigation and process-failure events as the runtime raises them, and
// the results of scripts run in the top-level document (ExecuteScript).
// Event-loop thread only; every wait dispatches the thread's messages.
#pragma once

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/error.h"
#include "framework/win32/com_ptr.h"

namespace tavrin::windows_check {

// Long enough for a first start of the runtime on a slow machine; only a
// check that is failing waits this long.
constexpr unsigned kWaitMs = 30'000;

struct PageEvent {
  enum class Kind { kStarting, kSourceChanged, kContentLoading, kCompleted, kProcessFailed };
  Kind kind = Kind::kStarting;
  UINT64 navigation = 0;  // not for kSourceChanged and kProcessFailed
  std::string uri;        // kStarting: the address asked for
  bool redirected = false;
  bool success = false;   // kCompleted
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int http_status = -1;   // kCompleted; -1 when the runtime does not report it
  COREWEBVIEW2_PROCESS_FAILED_KIND failed_kind{};
};

const char* kind_name(PageEvent::Kind kind);

// Subscribes to a web view's events for as long as it lives.
class PageEvents {
 public:
  static std::expected<std::unique_ptr<PageEvents>, app::Error> follow(ICoreWebView2* webview);
  ~PageEvents();
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;

  const std::vector<PageEvent>& events() const;
  void clear();
  // Dispatches messages until `done(events())` holds; fails after kWaitMs.
  std::expected<void, app::Error> wait_for(
      const std::function<bool(const std::vector<PageEvent>&)>& done, const std::string& what);

  struct State;

 private:
  PageEvents() = default;
  std::shared_ptr<State> state_;
};

// Runs `script` in the top-level document and gives its JSON result
// ("null" when the script threw or returned nothing).
std::expected<nlohmann::json, app::Error> run_script(ICoreWebView2* webview,
                                                     const std::wstring& script);

// Dispatches messages until `done()` holds; fails after kWaitMs with `what`.
std::expected<void, app::Error> wait_until(const std::function<bool()>& done,
                                           const std::string& what);

}  // namespace tavrin::windows_check
