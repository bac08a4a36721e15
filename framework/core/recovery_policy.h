// When the window reloads its start page by itself: after the page's
// process has ended or has hung, and while the start page cannot be
// loaded. Portable
// policy only; a backend feeds it the engine's events and carries out the
// actions it returns (load the start page, show the failure notice, arm a
// timer). Not thread-safe: the event-loop thread owns it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::app {

using RecoveryClock = std::chrono::steady_clock;

// A process that crashes on every load may be reloaded at most this many
// times in any such window; a further end waits until the oldest reload
// leaves the window.
inline constexpr std::size_t kMaxQuickReloads = 3;
inline constexpr std::chrono::seconds kQuickReloadWindow{60};

// A page that has hung this long is given up and the start page loaded
// again (under the same limit as a process that ended). Engines report a
// hung page again every few seconds while it stays hung; reports further
// apart than kUnresponsiveGap belong to separate hangs.
inline constexpr std::chrono::seconds kUnresponsiveLimit{15};
inline constexpr std::chrono::seconds kUnresponsiveGap{10};

// Wait before the automatic retry after the `failures`-th failed load of the
// start page in a row (1 for the first): 2 s, doubling, at most 60 s.
std::chrono::seconds unreachable_retry_delay(unsigned failures);

// A top-level load that did not end in a page, as the engine reports it.
struct LoadFailure {
  std::string url;
  // Stopped rather than failed: by the user or the page (window.stop()), by
  // a newer navigation, by a policy decision (a download, a refused
  // window) or by the engine itself before it tried again.
  bool cancelled = false;
  // The status of the server's HTTP answer; 0 when none came (no
  // connection, a name that does not resolve, a refused certificate, a
  // time-out). Engines that count a 4xx/5xx answer as a failed load report
  // it here.
  int http_status = 0;
};

// True when `failure` is a real failure to reach the start page itself (the
// fragment aside): not a cancelled load, not another page's, and not an
// HTTP answer of any status: a server that answered was reached, and its
// own page (an error page of the service included) is what the window
// shows.
bool is_start_page_failure(const LoadFailure& failure, std::string_view start_url);

enum class RecoveryReason { kUnreachable, kProcessGone };

struct RecoveryAction {
  enum class Kind {
    kNothing,
    // Load the start page now (and cancel a pending retry).
    kLoadStartPage,
    // Show the notice for `reason` and retry after `retry_in`.
    kShowNotice,
  };
  Kind kind = Kind::kNothing;
  RecoveryReason reason = RecoveryReason::kUnreachable;
  std::chrono::seconds retry_in{0};

  bool operator==(const RecoveryAction&) const = default;
};

class RecoveryPolicy {
 public:
  explicit RecoveryPolicy(std::string start_url) : start_url_(std::move(start_url)) {}

  const std::string& start_url() const { return start_url_; }

  // A top-level load failed; answers kShowNotice for the start page's own
  // failures and kNothing for everything else. A failure that carries an
  // HTTP answer counts as a page shown (on_page_committed).
  RecoveryAction on_load_failed(const LoadFailure& failure, RecoveryClock::time_point now);

  // The engine reports that the page's process ended.
  RecoveryAction on_process_gone(RecoveryClock::time_point now);

  // The engine reports (again) that the page does not respond. Answers
  // what on_process_gone does once the page has been reported hung for
  // kUnresponsiveLimit without a gap, kNothing before.
  RecoveryAction on_unresponsive(RecoveryClock::time_point now);

  // A document other than the notice committed: the start page came (or
  // the user went elsewhere); a pending retry is void.
  void on_page_committed();

  // The timer armed after kShowNotice ran out.
  RecoveryAction on_retry_due(RecoveryClock::time_point now);

  // The system reports the network available again: retries at once when
  // the start page was unreachable; never cuts short a crash back-off.
  RecoveryAction on_network_available();

  // Whether a retry is pending (the notice is shown).
  bool waiting() const { return waiting_; }

 private:
  RecoveryAction reload(RecoveryClock::time_point now);

  std::string start_url_;
  unsigned failures_ = 0;
  bool waiting_ = false;
  RecoveryReason waiting_for_ = RecoveryReason::kUnreachable;
  // Start-page loads made after a process ended, oldest first.
  std::deque<RecoveryClock::time_point> reloads_;
  // The first and the latest report of the current hang, if any.
  std::optional<RecoveryClock::time_point> hung_since_;
  RecoveryClock::time_point hung_last_{};
};

}  // namespace tavrin::app
