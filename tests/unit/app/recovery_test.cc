#include <gtest/gtest.h>

#include <vector>

#include "framework/core/recovery_notice.h"
#include "framework/core/recovery_policy.h"

namespace tavrin::app {
namespace {

using std::chrono::seconds;
using Kind = RecoveryAction::Kind;

constexpr char kStart[] = "https://workspace.example/app";
const RecoveryClock::time_point t0{};

const RecoveryAction kLoad{Kind::kLoadStartPage, RecoveryReason::kProcessGone, {}};
const RecoveryAction kRetry{Kind::kLoadStartPage, RecoveryReason::kUnreachable, {}};

RecoveryAction notice(RecoveryReason reason, seconds in) { return {Kind::kShowNotice, reason, in}; }

TEST(UnreachableRetryDelay, GrowsFromSecondsToAMinuteAndStays) {
  const std::pair<unsigned, int> cases[] = {{1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32},
                                            {6, 60}, {7, 60}, {1000, 60}, {~0u, 60}};
  for (auto [failures, expected] : cases) {
    EXPECT_EQ(unreachable_retry_delay(failures), seconds(expected)) << failures;
  }
}

TEST(StartPageFailure, OnlyTheStartPagesOwnUncancelledFailure) {
  struct Case {
    LoadFailure failure;
    bool expected;
  } cases[] = {
      {{kStart, false}, true},
      {{std::string(kStart) + "#inbox", false}, true},
      {{kStart, true}, false},  // the user stopped it, or a newer load replaced it
      {{"https://workspace.example/app/help", false}, false},
      {{"https://workspace.example/ap", false}, false},
      {{"https://other.example/app", false}, false},
      {{"about:blank", false}, false},
      {{"", false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_start_page_failure(c.failure, kStart), c.expected) << c.failure.url;
  }
}

// What a top-level load that ended without a page means, by what the
// engine reports: only a start page that could not be reached at all
// brings the notice.
TEST(StartPageFailure, AnHttpAnswerOfAnyStatusIsTheServicesOwnPage) {
  const std::string start = kStart;
  struct Case {
    const char* what;
    LoadFailure failure;
    bool notice;
  } cases[] = {
      {"no connection", {start, false, 0}, true},
      {"no connection, with a fragment", {start + "#inbox", false, 0}, true},
      {"stopped or replaced", {start, true, 0}, false},
      {"stopped after the answer came (window.stop())", {start, true, 200}, false},
      {"401, the service asks for credentials", {start, false, 401}, false},
      {"403", {start, false, 403}, false},
      {"404", {start, false, 404}, false},
      {"407, the proxy asks for credentials", {start, false, 407}, false},
      {"500", {start, false, 500}, false},
      {"503", {start, false, 503}, false},
      {"another page unreachable", {"https://workspace.example/help", false, 0}, false},
      {"another page's 503", {"https://workspace.example/help", false, 503}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_start_page_failure(c.failure, kStart), c.notice) << c.what;
    RecoveryPolicy policy(kStart);
    auto action = policy.on_load_failed(c.failure, t0);
    EXPECT_EQ(action.kind, c.notice ? Kind::kShowNotice : Kind::kNothing) << c.what;
    EXPECT_EQ(policy.waiting(), c.notice) << c.what;
  }
}

TEST(RecoveryPolicy, AnHttpErrorAnswerEndsTheRetriesAsALoadedPageDoes) {
  RecoveryPolicy policy(kStart);
  policy.on_load_failed({kStart, false, 0}, t0);
  policy.on_retry_due(t0);
  EXPECT_EQ(policy.on_load_failed({kStart, false, 0}, t0),
            notice(RecoveryReason::kUnreachable, seconds(4)));
  // The server is back but answers 503: its page shows, no retry is due,
  // and a later failure starts the back-off from the beginning.
  EXPECT_EQ(policy.on_load_failed({kStart, false, 503}, t0), RecoveryAction{});
  EXPECT_FALSE(policy.waiting());
  EXPECT_EQ(policy.on_retry_due(t0), RecoveryAction{});
  EXPECT_EQ(policy.on_network_available(), RecoveryAction{});
  EXPECT_EQ(policy.on_load_failed({kStart, false, 0}, t0),
            notice(RecoveryReason::kUnreachable, seconds(2)));
}

TEST(RecoveryPolicy, APageHungForFifteenSecondsIsReplacedByTheStartPage) {
  struct Case {
    const char* what;
    std::vector<int> reports;   // seconds after t0
    std::vector<bool> reloads;  // whether each report loads the start page
  } cases[] = {
      {"reported every 5 s", {0, 5, 10, 15, 20}, {false, false, false, true, false}},
      {"reported every 3 s", {0, 3, 6, 9, 12, 15}, {false, false, false, false, false, true}},
      {"a single report", {0}, {false}},
      {"two hangs with a pause between",
       {0, 5, 10, 30, 35, 40, 45},
       {false, false, false, false, false, false, true}},
  };
  for (const auto& c : cases) {
    RecoveryPolicy policy(kStart);
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
      EXPECT_EQ(policy.on_unresponsive(t0 + seconds(c.reports[i])),
                c.reloads[i] ? kLoad : RecoveryAction{})
          << c.what << ", report " << i;
    }
  }
}

TEST(RecoveryPolicy, HungPagesCountTowardsTheReloadLimitAndACommitEndsAHang) {
  RecoveryPolicy policy(kStart);
  policy.on_unresponsive(t0);
  policy.on_page_committed();  // the page moved on
  for (int at : {15, 20, 25}) EXPECT_EQ(policy.on_unresponsive(t0 + seconds(at)), RecoveryAction{});
  EXPECT_EQ(policy.on_unresponsive(t0 + seconds(30)), kLoad);
  EXPECT_EQ(policy.on_process_gone(t0 + seconds(31)), kLoad);
  EXPECT_EQ(policy.on_process_gone(t0 + seconds(32)), kLoad);
  // The fourth reload within a minute waits, hang or crash alike.
  for (int at : {33, 38, 43}) EXPECT_EQ(policy.on_unresponsive(t0 + seconds(at)), RecoveryAction{});
  EXPECT_EQ(policy.on_unresponsive(t0 + seconds(48)),
            notice(RecoveryReason::kProcessGone, seconds(42)));
}

TEST(RecoveryPolicy, UnreachableStartPageBacksOffAndResetsOnceLoaded) {
  RecoveryPolicy policy(kStart);
  EXPECT_EQ(policy.on_load_failed({"https://elsewhere.example/", false}, t0), RecoveryAction{});
  EXPECT_FALSE(policy.waiting());
  for (int expected : {2, 4, 8, 16, 32, 60, 60}) {
    EXPECT_EQ(policy.on_load_failed({kStart, false}, t0),
              notice(RecoveryReason::kUnreachable, seconds(expected)));
    EXPECT_TRUE(policy.waiting());
    EXPECT_EQ(policy.on_retry_due(t0), kRetry);
    EXPECT_FALSE(policy.waiting());
  }
  policy.on_page_committed();
  EXPECT_EQ(policy.on_load_failed({kStart, false}, t0),
            notice(RecoveryReason::kUnreachable, seconds(2)));
}

TEST(RecoveryPolicy, NetworkBackRetriesAtOnceOnlyWhileTheStartPageIsUnreachable) {
  RecoveryPolicy policy(kStart);
  EXPECT_EQ(policy.on_network_available(), RecoveryAction{});  // nothing failed
  policy.on_load_failed({kStart, false}, t0);
  EXPECT_EQ(policy.on_network_available(), kRetry);
  // The retry it started is under way: the timer and a second report do nothing.
  EXPECT_EQ(policy.on_network_available(), RecoveryAction{});
  EXPECT_EQ(policy.on_retry_due(t0), RecoveryAction{});
  // A commit voids a pending retry.
  policy.on_load_failed({kStart, false}, t0);
  policy.on_page_committed();
  EXPECT_EQ(policy.on_retry_due(t0), RecoveryAction{});
}

TEST(RecoveryPolicy, ProcessThatKeepsDyingIsReloadedAtMostThreeTimesAMinute) {
  RecoveryPolicy policy(kStart);
  // Dies at once on each load: three reloads, then a wait until the first
  // of them is a minute old.
  EXPECT_EQ(policy.on_process_gone(t0), kLoad);
  EXPECT_EQ(policy.on_process_gone(t0 + seconds(1)), kLoad);
  EXPECT_EQ(policy.on_process_gone(t0 + seconds(2)), kLoad);
  EXPECT_EQ(policy.on_process_gone(t0 + seconds(3)),
            notice(RecoveryReason::kProcessGone, seconds(57)));
  EXPECT_TRUE(policy.waiting());
  // The network coming back does not cut the wait short; the page committing
  // in between does not reset the count.
  EXPECT_EQ(policy.on_network_available(), RecoveryAction{});
  policy.on_page_committed();
  EXPECT_EQ(policy.on_process_gone(t0 + seconds(4)),
            notice(RecoveryReason::kProcessGone, seconds(56)));
  EXPECT_EQ(policy.on_retry_due(t0 + seconds(60)), kLoad);
  // Reloads at 1, 2 and 60 s are in the window now: the next waits for 1 s + 60.
  EXPECT_EQ(policy.on_process_gone(t0 + seconds(60)),
            notice(RecoveryReason::kProcessGone, seconds(1)));
  EXPECT_EQ(policy.on_retry_due(t0 + seconds(61)), kLoad);
}

TEST(RecoveryPolicy, OccasionalProcessEndsAreReloadedAtOnce) {
  RecoveryPolicy policy(kStart);
  for (int minute = 0; minute < 10; ++minute) {
    EXPECT_EQ(policy.on_process_gone(t0 + seconds(60 * minute)), kLoad) << minute;
  }
}

TEST(RecoveryNotice, NamesTheProductWhatFailedAndTheRetryWithOutsideTextEscaped) {
  RecoveryNotice n{"Tavrin <Beta>", RecoveryReason::kUnreachable,
                   "Error resolving \"host\": <script>alert(1)</script>", seconds(8),
                   "https://workspace.example/app?a=1&b=\"2\""};
  auto html = recovery_notice_html(n);
  EXPECT_NE(html.find("<title>Tavrin &lt;Beta&gt;</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("Tavrin &lt;Beta&gt; cannot reach the workspace"), std::string::npos);
  EXPECT_NE(html.find("Error resolving &quot;host&quot;: &lt;script&gt;alert(1)&lt;/script&gt;"),
            std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("tries again by itself in 8 seconds, and at once when the network is back"),
            std::string::npos);
  EXPECT_NE(html.find("href=\"https://workspace.example/app?a=1&amp;b=&quot;2&quot;\">Retry</a>"),
            std::string::npos);
  EXPECT_NE(html.find(std::string("id=\"") + kRecoveryNoticeId + "\""), std::string::npos);

  n.reason = RecoveryReason::kProcessGone;
  n.detail.clear();
  n.retry_in = seconds(60);
  html = recovery_notice_html(n);
  EXPECT_NE(html.find("stopped unexpectedly"), std::string::npos);
  EXPECT_NE(html.find("tries again by itself in a minute."), std::string::npos);
  EXPECT_EQ(html.find("class=\"detail\""), std::string::npos);
}

}  // namespace
}  // namespace tavrin::app
