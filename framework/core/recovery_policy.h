// When the window reloads its start page by itself: after the page's
// process has ended, and while the start page cannot be loaded. Portable
// policy only; a backend feeds it the engine's events and carries out the
// actions it returns (load the start page, show the failure notice, arm a
// timer). Not thread-safe: the event-loop thread owns it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace tavrin::app {

using RecoveryClock = std::chrono::steady_clock;

// A process that crashes on every load may be reloaded at most this many
// times in any such window; a further end waits until the oldest reload
// leaves the window.
inline constexpr std::size_t kMaxQuickReloads = 3;
inline constexpr std::chrono::seconds kQuickReloadWindow{60};

// Wait before the automatic retry after the `failures`-th failed load of the
// start page in a row (1 for the first): 2 s, doubling, at most 60 s.
std::chrono::seconds unreachable_retry_delay(unsigned failures);

// A failed top-level load as the engine reports it.
struct LoadFailure {
  std::string url;
  // Stopped rather than failed: by the user, by a newer navigation or by a
  // policy decision (a download, a refused window).
  bool cancelled = false;
};

// True when `failure` is a real failure of the start page itself (the
// fragment aside), not a cancelled load and not another page's.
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
  // failures and kNothing for everything else.
  RecoveryAction on_load_failed(const LoadFailure& failure, RecoveryClock::time_point now);

  // The engine reports that the page's process ended.
  RecoveryAction on_process_gone(RecoveryClock::time_point now);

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
};

}  // namespace tavrin::app
