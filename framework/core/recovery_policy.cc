#include "framework/core/recovery_policy.h"

#include <algorithm>

namespace tavrin::app {
namespace {

constexpr std::chrono::seconds kFirstRetry{2};
constexpr std::chrono::seconds kLongestRetry{60};

std::string_view without_fragment(std::string_view url) {
  return url.substr(0, url.find('#'));
}

}  // namespace

std::chrono::seconds unreachable_retry_delay(unsigned failures) {
  auto delay = kFirstRetry;
  for (unsigned i = 1; i < failures && delay < kLongestRetry; ++i) delay *= 2;
  return std::min(delay, kLongestRetry);
}

bool is_start_page_failure(const LoadFailure& failure, std::string_view start_url) {
  if (failure.cancelled || failure.http_status != 0) return false;
  return without_fragment(failure.url) == without_fragment(start_url);
}

RecoveryAction RecoveryPolicy::on_load_failed(const LoadFailure& failure,
                                              RecoveryClock::time_point) {
  if (!failure.cancelled && failure.http_status != 0) {
    on_page_committed();
    return {};
  }
  if (!is_start_page_failure(failure, start_url_)) return {};
  ++failures_;
  waiting_ = true;
  waiting_for_ = RecoveryReason::kUnreachable;
  return {RecoveryAction::Kind::kShowNotice, RecoveryReason::kUnreachable,
          unreachable_retry_delay(failures_)};
}

RecoveryAction RecoveryPolicy::on_process_gone(RecoveryClock::time_point now) {
  hung_since_.reset();
  while (!reloads_.empty() && now - reloads_.front() >= kQuickReloadWindow) reloads_.pop_front();
  if (reloads_.size() < kMaxQuickReloads) return reload(now);
  waiting_ = true;
  waiting_for_ = RecoveryReason::kProcessGone;
  auto until = reloads_.front() + kQuickReloadWindow - now;
  auto seconds = std::chrono::ceil<std::chrono::seconds>(until);
  return {RecoveryAction::Kind::kShowNotice, RecoveryReason::kProcessGone,
          std::max(seconds, std::chrono::seconds{1})};
}

RecoveryAction RecoveryPolicy::on_unresponsive(RecoveryClock::time_point now) {
  if (!hung_since_ || now - hung_last_ > kUnresponsiveGap) hung_since_ = now;
  hung_last_ = now;
  if (now - *hung_since_ < kUnresponsiveLimit) return {};
  return on_process_gone(now);
}

void RecoveryPolicy::on_page_committed() {
  failures_ = 0;
  waiting_ = false;
  hung_since_.reset();
}

RecoveryAction RecoveryPolicy::on_retry_due(RecoveryClock::time_point now) {
  if (!waiting_) return {};
  waiting_ = false;
  if (waiting_for_ == RecoveryReason::kProcessGone) return reload(now);
  return {RecoveryAction::Kind::kLoadStartPage, RecoveryReason::kUnreachable, {}};
}

RecoveryAction RecoveryPolicy::on_network_available() {
  if (!waiting_ || waiting_for_ != RecoveryReason::kUnreachable) return {};
  waiting_ = false;
  return {RecoveryAction::Kind::kLoadStartPage, RecoveryReason::kUnreachable, {}};
}

RecoveryAction RecoveryPolicy::reload(RecoveryClock::time_point now) {
  reloads_.push_back(now);
  waiting_ = false;
  return {RecoveryAction::Kind::kLoadStartPage, RecoveryReason::kProcessGone, {}};
}

}  // namespace tavrin::app
