// The checks, each against the window the check program opened: it passes
// or fails with the reason. What a check learns about the page it reads
// through the runtime (events, ExecuteScript results, the processes the
// environment reports), never from the binding's own state. Event-loop
// thread only.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "framework/core/error.h"
#include "tests/windows_check/check_host.h"
#include "tests/windows_check/loopback_server.h"
#include "tests/windows_check/page_events.h"

namespace tavrin::windows_check {

struct CheckContext {
  CheckHost& host;
  PageEvents& events;
  std::string origin;     // of the loopback server
  std::string start_url;  // origin + "/app"
};

using CheckResult = std::expected<void, app::Error>;
using Check = CheckResult (*)(CheckContext&);

struct NamedCheck {
  const char* name;
  Check run;
};

// Runs `body` in the top-level document. The leading comment names the
// probe, so that a stand-in for the page (the Wine tests' fake runtime)
// can tell which one it is asked.
std::expected<nlohmann::json, app::Error> probe(CheckContext& context, const char* name,
                                                const std::wstring& body);
// Runs probe `name` until `ready(result)` holds; fails after kWaitMs.
std::expected<nlohmann::json, app::Error> probe_until(
    CheckContext& context, const char* name, const std::wstring& body,
    const std::function<bool(const nlohmann::json&)>& ready, const std::string& what);

CheckResult check_focus_after_show(CheckContext& context);
CheckResult check_focus_after_activation(CheckContext& context);
CheckResult check_frame_scripts(CheckContext& context);
CheckResult check_channel_top_only(CheckContext& context);
CheckResult check_navigation_load(CheckContext& context);
CheckResult check_navigation_redirect(CheckContext& context);
CheckResult check_navigation_abort(CheckContext& context);
CheckResult check_navigation_not_found(CheckContext& context);
CheckResult check_render_process_recovery(CheckContext& context);
CheckResult check_toast(CheckContext& context);

// In the order they run: the focus checks first, while nothing but the
// start has moved it, and the toast last.
inline const std::vector<NamedCheck>& all_checks() {
  static const std::vector<NamedCheck> checks{
      {"focus after show", check_focus_after_show},
      {"focus after activation", check_focus_after_activation},
      {"scripts absent from a child frame", check_frame_scripts},
      {"channel answers only the top document", check_channel_top_only},
      {"navigation: load", check_navigation_load},
      {"navigation: redirect", check_navigation_redirect},
      {"navigation: abort", check_navigation_abort},
      {"navigation: 404", check_navigation_not_found},
      {"render process ended and recovered", check_render_process_recovery},
      {"toast shown", check_toast},
  };
  return checks;
}

// "<what>: <detail>" as a failure.
std::unexpected<app::Error> fail(const std::string& what);

}  // namespace tavrin::windows_check
