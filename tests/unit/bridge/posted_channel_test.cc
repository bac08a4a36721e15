#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <span>

#include "framework/core/channel_batch.h"
#include "framework/core/channel_message.h"
#include "framework/core/posted_channel.h"

namespace tavrin::app {
namespace {

const std::string kKey(64, '7');
const std::string kPageToken(32, 'a');
const std::string kOtherPageToken(32, 'b');
const std::string kPage = "https://app.test/app";

class RecordingDelegate final : public BackendDelegate {
 public:
  void on_window_closed(const std::string&) override {}
  void on_page_call(PageCall call, CallReply reply) override {
    const bool at_once = answered_at_once.contains(call.command);
    calls.push_back(std::move(call));
    replies.push_back(std::move(reply));
    // As a command on the event-loop thread does: answered before the
    // channel goes on.
    if (at_once) replies.back()(nlohmann::json(calls.back().command));
  }
  std::optional<std::string> early_refusal(std::string_view command, const Caller&) override {
    if (command != refused) return std::nullopt;
    return "refused " + std::string(command);
  }
  std::string refused = "plugin:dialog|message";
  std::set<std::string, std::less<>> answered_at_once;
  std::vector<PageCall> calls;
  std::vector<CallReply> replies;
};

// A window's channel with the engine's side recorded: what was posted to
// the page, and the tasks other threads handed to the event loop.
struct Window {
  RecordingDelegate delegate;
  std::vector<std::string> posted;
  std::deque<std::function<void()>> loop_tasks;
  bool on_loop = true;
  std::unique_ptr<PostedChannel> channel = std::make_unique<PostedChannel>(
      *ChannelKey::from_text(kKey), "main", delegate,
      PostedChannel::Engine{[this](std::string text) { posted.push_back(std::move(text)); },
                            [this](std::function<void()> task) { loop_tasks.push_back(std::move(task)); },
                            [this] { return on_loop; }});

  // Navigation `id` to `uri`, committed and finished.
  void load(std::uint64_t id, const std::string& uri) {
    channel->navigation_started(id);
    channel->source_changed(true, uri);
    channel->content_loading(id, uri);
    channel->navigation_completed(id);
  }
  void introduce(const std::string& token, const std::string& sender, std::uint64_t number = 1) {
    channel->receive(kKey + token + "h" + std::to_string(number) + ":" + sender, sender);
  }
  void call(const std::string& token, std::uint64_t number, const std::string& sender,
            const std::string& json = R"({"cmd":"plugin:notification|is_permission_granted"})") {
    channel->receive(kKey + token + "c" + std::to_string(number) + ":" + json, sender);
  }
  std::vector<std::string> take_posted() { return std::exchange(posted, {}); }
};

std::string answer(const std::string& token, std::uint64_t number, std::string_view text) {
  return token + std::to_string(number) + ":" + std::string(text);
}

std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::vector<std::string> commands_run(const RecordingDelegate& delegate) {
  std::vector<std::string> commands;
  for (const auto& call : delegate.calls) commands.push_back(call.command);
  return commands;
}

TEST(PostedChannel, ReadsNumberedBodies) {
  struct Case {
    std::string_view body;
    std::optional<std::uint64_t> number;
    std::string_view rest;
  };
  const Case cases[] = {
      {"1:x", 1, "x"},
      {"42:", 42, ""},
      {"999999999999999:{}", 999999999999999, "{}"},
      {"7:a:b", 7, "a:b"},
      {"1000000000000000:{}", std::nullopt, ""},  // 16 digits
      {"0:x", std::nullopt, ""},
      {"01:x", std::nullopt, ""},
      {":x", std::nullopt, ""},
      {"1x:x", std::nullopt, ""},
      {"-1:x", std::nullopt, ""},
      {"12", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto got = read_numbered_body(c.body);
    ASSERT_EQ(got.has_value(), c.number.has_value()) << c.body;
    if (!got) continue;
    EXPECT_EQ(got->number, *c.number) << c.body;
    EXPECT_EQ(got->rest, c.rest) << c.body;
  }
}

TEST(PostedChannel, CallFromTheIntroducedDocumentIsJudgedByItsCommittedUrlAndAnswered) {
  Window w;
  w.load(1, kPage);
  w.introduce(kPageToken, kPage);
  EXPECT_EQ(w.take_posted(), std::vector{answer(kPageToken, 1, "1null")});

  // The application routed itself to another path of the same document.
  w.channel->source_changed(false, kPage + "/settings");
  w.call(kPageToken, 2, kPage + "/settings");
  ASSERT_EQ(w.delegate.calls.size(), 1u);
  EXPECT_EQ(w.delegate.calls[0].page_url.href(), kPage);
  EXPECT_EQ(w.delegate.calls[0].window_label, "main");
  EXPECT_EQ(w.delegate.calls[0].command, "plugin:notification|is_permission_granted");
  EXPECT_TRUE(w.posted.empty());
  w.delegate.replies[0](nlohmann::json{{"granted", true}});
  EXPECT_EQ(w.take_posted(), std::vector{answer(kPageToken, 2, R"(1{"granted":true})")});
}

TEST(PostedChannel, MessagesItCannotVouchForRunNothing) {
  struct Case {
    const char* what;
    std::string text;
    std::string sender;
    // The channel's refusal posted back, or nothing at all.
    std::optional<std::string> posted;
  };
  const std::string call = R"({"cmd":"plugin:opener|open_url","args":{"url":"https://x.test/"}})";
  const Case cases[] = {
      {"no key", kPageToken + "c2:" + call, kPage, std::nullopt},
      {"another key", std::string(64, '6') + kPageToken + "c2:" + call, kPage, std::nullopt},
      {"key cut short", kKey.substr(1) + kPageToken + "c2:" + call, kPage, std::nullopt},
      {"no number", kKey + kPageToken + "c" + call, kPage, std::nullopt},
      {"number with a leading zero", kKey + kPageToken + "c02:" + call, kPage, std::nullopt},
      {"upper-case token", kKey + std::string(32, 'A') + "c2:" + call, kPage, std::nullopt},
      {"a token never introduced", kKey + kOtherPageToken + "c2:" + call, kPage,
       answer(kOtherPageToken, 2, "0" + std::string(kNotCurrentDocument))},
      {"a sender of another origin", kKey + kPageToken + "c2:" + call, "https://evil.test/app",
       answer(kPageToken, 2, "0" + std::string(kNavigating))},
      {"a sender of another scheme", kKey + kPageToken + "c2:" + call, "http://app.test/app",
       answer(kPageToken, 2, "0" + std::string(kNavigating))},
      {"a call that is no JSON", kKey + kPageToken + "c2:{", kPage,
       answer(kPageToken, 2, "0" + std::string(kMalformedMessage))},
  };
  for (const auto& c : cases) {
    Window w;
    w.load(1, kPage);
    w.introduce(kPageToken, kPage);
    w.take_posted();
    w.channel->receive(c.text, c.sender);
    EXPECT_TRUE(w.delegate.calls.empty()) << c.what;
    EXPECT_EQ(w.take_posted(), c.posted ? std::vector{*c.posted} : std::vector<std::string>{})
        << c.what;
  }
}

TEST(PostedChannel, CallsOutOfBoundsOrRefusedByThePolicyAreAnsweredUnparsed) {
  struct Case {
    const char* what;
    std::string body;
    std::string answer;
  };
  const Case cases[] = {
      {"refused command with unparsable arguments: the policy answers first",
       R"({"cmd":"plugin:dialog|message","args":[[[[)", "0refused plugin:dialog|message"},
      {"admitted command with unparsable arguments",
       R"({"cmd":"plugin:notification|notify","args":[[[[)", "0" + std::string(kMalformedMessage)},
      {"nested too deep, refused command",
       R"({"cmd":"plugin:dialog|message","args":)" + std::string(10000, '['),
       "0" + std::string(kCallTooDeep)},
      {"over the size cap",
       R"({"cmd":"plugin:dialog|message","args":")" + std::string(kMaxCallBodySize, 'x') + "\"}",
       "0" + std::string(kCallTooLarge)},
  };
  for (const auto& c : cases) {
    Window w;
    w.load(1, kPage);
    w.introduce(kPageToken, kPage);
    w.take_posted();
    w.call(kPageToken, 2, kPage, c.body);
    EXPECT_EQ(w.take_posted(), std::vector{answer(kPageToken, 2, c.answer)}) << c.what;
    EXPECT_TRUE(w.delegate.calls.empty()) << c.what;
  }
}

TEST(PostedChannel, IntroductionIsJudgedByTheEngineSenderAndWaitsForTheCommit) {
  Window w;
  w.channel->navigation_started(1);
  // The new document's script may speak before the engine reports the
  // commit: it is told to try again, and nothing is bound yet.
  w.introduce(kPageToken, kPage);
  EXPECT_EQ(w.take_posted(), std::vector{answer(kPageToken, 1, "2" + std::string(kNavigating))});
  w.channel->content_loading(1, kPage);

  // Claiming the right URL from a document of another origin binds nothing.
  w.channel->receive(kKey + kOtherPageToken + "h2:" + kPage, "https://evil.test/");
  EXPECT_EQ(w.take_posted(),
            std::vector{answer(kOtherPageToken, 2, "0" + std::string(kForeignIntroduction))});

  w.introduce(kPageToken, kPage, 3);
  EXPECT_EQ(w.take_posted(), std::vector{answer(kPageToken, 3, "1null")});
  // A second document of the same origin cannot take the binding over.
  w.introduce(kOtherPageToken, kPage, 4);
  EXPECT_EQ(w.take_posted(),
            std::vector{answer(kOtherPageToken, 4, "0" + std::string(kNotCurrentDocument))});
}

TEST(PostedChannel, NavigationInFlightRefusesCallsAndHoldsAnswers) {
  Window w;
  w.load(1, kPage);
  w.introduce(kPageToken, kPage);
  w.call(kPageToken, 2, kPage);
  w.take_posted();

  w.channel->navigation_started(2);
  w.call(kPageToken, 3, kPage);
  EXPECT_EQ(w.take_posted(), std::vector{answer(kPageToken, 3, "0" + std::string(kNavigating))});
  EXPECT_EQ(w.delegate.calls.size(), 1u);

  // The answer to the earlier call waits: the navigation may replace the
  // document before the engine delivers it.
  w.delegate.replies[0](nlohmann::json(1));
  EXPECT_TRUE(w.posted.empty());
  // It did not (a download, or cancelled): the same document gets it.
  w.channel->navigation_completed(2);
  EXPECT_EQ(w.take_posted(), std::vector{answer(kPageToken, 2, "11")});
}

TEST(PostedChannel, AnswersForAReplacedDocumentAreDropped) {
  struct Case {
    const char* what;
    bool answer_before_commit;
  };
  for (const Case& c : {Case{"answered in flight", true}, Case{"answered after the commit", false}}) {
    Window w;
    w.load(1, kPage);
    w.introduce(kPageToken, kPage);
    w.call(kPageToken, 2, kPage);
    w.take_posted();
    w.channel->navigation_started(2);
    if (c.answer_before_commit) w.delegate.replies[0](nlohmann::json("secret"));
    w.channel->source_changed(true, kPage);
    w.channel->content_loading(2, kPage);
    w.introduce(kOtherPageToken, kPage, 1);
    if (!c.answer_before_commit) w.delegate.replies[0](nlohmann::json("secret"));
    w.channel->navigation_completed(2);
    EXPECT_EQ(w.take_posted(), std::vector{answer(kOtherPageToken, 1, "1null")}) << c.what;
    // The old document's token is forgotten with it.
    w.call(kPageToken, 5, kPage);
    EXPECT_EQ(w.take_posted(),
              std::vector{answer(kPageToken, 5, "0" + std::string(kNotCurrentDocument))})
        << c.what;
  }
}

TEST(PostedChannel, AStaleNavigationDoesNotReopenTheGate) {
  Window w;
  w.load(1, kPage);
  w.introduce(kPageToken, kPage);
  w.take_posted();
  w.channel->navigation_started(2);
  w.channel->navigation_started(3);  // replaces navigation 2
  w.channel->navigation_completed(2);
  w.call(kPageToken, 2, kPage);
  EXPECT_EQ(w.take_posted(), std::vector{answer(kPageToken, 2, "0" + std::string(kNavigating))});

  // Navigation 2 committed after all, while 3 is in flight.
  w.channel->content_loading(2, "https://app.test/other");
  w.introduce(kOtherPageToken, "https://app.test/other", 3);
  EXPECT_EQ(w.take_posted(),
            std::vector{answer(kOtherPageToken, 3, "2" + std::string(kNavigating))});
  w.channel->content_loading(3, kPage);
  w.channel->navigation_completed(3);
  w.introduce(kOtherPageToken, kPage, 4);
  EXPECT_EQ(w.take_posted(), std::vector{answer(kOtherPageToken, 4, "1null")});
}

TEST(PostedChannel, LostProcessForgetsTheDocument) {
  Window w;
  w.load(1, kPage);
  w.introduce(kPageToken, kPage);
  w.call(kPageToken, 2, kPage);
  w.take_posted();
  w.channel->documents_lost();
  w.delegate.replies[0](nlohmann::json(1));
  w.call(kPageToken, 3, kPage);
  EXPECT_EQ(w.take_posted(),
            std::vector{answer(kPageToken, 3, "0" + std::string(kNoCommittedPage))});
}

TEST(PostedChannel, RepliesFromOtherThreadsComeBackThroughTheLoop) {
  Window w;
  w.load(1, kPage);
  w.introduce(kPageToken, kPage);
  w.call(kPageToken, 2, kPage);
  w.call(kPageToken, 3, kPage);
  w.take_posted();
  w.on_loop = false;
  w.delegate.replies[1](std::unexpected(std::string("Command x not allowed by ACL")));
  w.delegate.replies[0](nlohmann::json(nullptr));
  EXPECT_TRUE(w.posted.empty());
  ASSERT_EQ(w.loop_tasks.size(), 2u);
  w.on_loop = true;
  for (auto& task : w.loop_tasks) task();
  EXPECT_EQ(w.take_posted(), (std::vector{answer(kPageToken, 3, "0Command x not allowed by ACL"),
                                          answer(kPageToken, 2, "1null")}));

  // The window went away before the loop ran the reply.
  w.call(kPageToken, 4, kPage);
  w.on_loop = false;
  w.loop_tasks.clear();
  w.delegate.replies[2](nlohmann::json(1));
  w.channel.reset();
  ASSERT_EQ(w.loop_tasks.size(), 1u);
  w.loop_tasks.front()();
  EXPECT_TRUE(w.posted.empty());
}

// Every line of a message is taken exactly as if it had come alone: the
// same refusal, or none, and the same calls run, in line order.
TEST(PostedChannel, LinesOfOneMessageAreTakenAsIfEachCameAlone) {
  struct Line {
    const char* what;
    std::string text;
    std::optional<std::string> posted;  // at once
    std::optional<std::string> runs;    // the command handed on
  };
  const std::string head = kKey + kToken;
  auto call = [](std::string_view command) { return R"({"cmd":")" + std::string(command) + "\"}"; };
  const std::string wrong_key = std::string(64, '6');
  const Line settled[] = {
      {"a good call", head + "c2:" + call("plugin:m|first"), std::nullopt, "plugin:m|first"},
      {"another key", wrong_key + kToken + "c3:" + call("plugin:m|wrong"), std::nullopt, std::nullopt},
      {"no number", head + "c" + call("plugin:m|unnumbered"), std::nullopt, std::nullopt},
      {"another document's token", kKey + kOtherToken + "c4:" + call("plugin:m|foreign"),
       answer(kOtherToken, 4, "0" + std::string(kNotCurrentDocument)), std::nullopt},
      {"a call that is no JSON", head + "c5:{\"cmd\":", answer(kToken, 5, "0" + std::string(kMalformedMessage)),
       std::nullopt},
      {"a wait", head + "w6:1", answer(kToken, 6, "0" + std::string(kMalformedMessage)), std::nullopt},
      {"an unknown letter", head + "x7:" + call("plugin:m|letter"), std::nullopt, std::nullopt},
      {"refused by the policy", head + "c8:" + call("plugin:dialog|message"),
       answer(kToken, 8, "0refused plugin:dialog|message"), std::nullopt},
      {"another document introducing itself", kKey + kOtherToken + "h9:" + kPage,
       answer(kOtherToken, 9, "0" + std::string(kNotCurrentDocument)), std::nullopt},
      {"an empty line", "", std::nullopt, std::nullopt},
      {"a second good call", head + "c10:" + call("plugin:m|second"), std::nullopt, "plugin:m|second"},
  };
  const Line navigating[] = {
      {"a good call", head + "c2:" + call("plugin:m|first"),
       answer(kToken, 2, "0" + std::string(kNavigating)), std::nullopt},
      {"another key", wrong_key + kToken + "c3:" + call("plugin:m|wrong"), std::nullopt, std::nullopt},
      {"another document's token", kKey + kOtherToken + "c4:" + call("plugin:m|foreign"),
       answer(kOtherToken, 4, "0" + std::string(kNavigating)), std::nullopt},
      {"a call that is no JSON", head + "c5:{\"cmd\":", answer(kToken, 5, "0" + std::string(kNavigating)),
       std::nullopt},
      {"an introduction", head + "h6:" + kPage, answer(kToken, 6, "2" + std::string(kNavigating)),
       std::nullopt},
      {"a second good call", head + "c7:" + call("plugin:m|second"),
       answer(kToken, 7, "0" + std::string(kNavigating)), std::nullopt},
  };
  struct State {
    const char* what;
    std::span<const Line> lines;
    bool navigating;
  };
  for (const State& state : {State{"settled", settled, false}, State{"navigating", navigating, true}}) {
    auto window = [&] {
      auto w = std::make_unique<Window>();
      w->load(1, kPage);
      w->introduce(kToken, kPage);
      w->take_posted();
      if (state.navigating) w->channel->navigation_started(2);
      return w;
    };
    std::vector<std::string> texts, posted, runs;
    for (const Line& line : state.lines) {
      auto w = window();
      w->channel->receive(line.text, kPage);
      EXPECT_EQ(w->take_posted(), line.posted ? std::vector{*line.posted} : std::vector<std::string>{})
          << state.what << ", alone: " << line.what;
      EXPECT_EQ(commands_run(w->delegate),
                line.runs ? std::vector{*line.runs} : std::vector<std::string>{})
          << state.what << ", alone: " << line.what;
      texts.push_back(line.text);
      if (line.posted) posted.push_back(*line.posted);
      if (line.runs) runs.push_back(*line.runs);
    }
    auto w = window();
    w->channel->receive(lines_of(texts), kPage);
    EXPECT_EQ(w->take_posted(), posted) << state.what << ", together";
    EXPECT_EQ(commands_run(w->delegate), runs) << state.what << ", together";
    if (state.navigating) continue;
    // Each call is answered under its own number, in the order the
    // answers come.
    w->delegate.replies[1](nlohmann::json("second"));
    w->delegate.replies[0](std::unexpected(std::string("first refused")));
    EXPECT_EQ(w->take_posted(), (std::vector{answer(kToken, 10, R"(1"second")"),
                                             answer(kToken, 2, "0first refused")}));
  }
}

TEST(PostedChannel, ASlowCommandHoldsBackNoAnswerOfItsMessage) {
  Window w;
  w.delegate.answered_at_once = {"plugin:m|fast", "plugin:m|quick"};
  w.load(1, kPage);
  w.introduce(kToken, kPage);
  w.take_posted();
  const std::string head = kKey + kToken;
  w.channel->receive(lines_of({head + R"(c2:{"cmd":"plugin:m|slow"})",
                               head + R"(c3:{"cmd":"plugin:m|fast"})",
                               head + R"(c4:{"cmd":"plugin:dialog|message"})",
                               head + R"(c5:{"cmd":"plugin:m|quick"})"}),
                     kPage);
  EXPECT_EQ(w.take_posted(), (std::vector{answer(kToken, 3, R"(1"plugin:m|fast")"),
                                          answer(kToken, 4, "0refused plugin:dialog|message"),
                                          answer(kToken, 5, R"(1"plugin:m|quick")")}));
  // The slow one answers later, from the shared runtime.
  w.on_loop = false;
  w.delegate.replies[0](nlohmann::json("slow"));
  EXPECT_TRUE(w.posted.empty());
  w.on_loop = true;
  ASSERT_EQ(w.loop_tasks.size(), 1u);
  w.loop_tasks.front()();
  EXPECT_EQ(w.take_posted(), std::vector{answer(kToken, 2, R"(1"slow")")});
}

TEST(PostedChannel, AMessageOverTheLineBoundRunsNothing) {
  for (std::size_t count : {kMaxBatchLines, kMaxBatchLines + 1}) {
    Window w;
    w.load(1, kPage);
    w.introduce(kToken, kPage);
    w.take_posted();
    std::vector<std::string> lines;
    std::vector<std::string> refusals;
    // The last line has another document's token, the one before it no key.
    for (std::uint64_t n = 2; n < count; ++n) {
      lines.push_back(kKey + kToken + "c" + std::to_string(n) + R"(:{"cmd":"plugin:m|n"})");
      refusals.push_back(answer(kToken, n, "0" + std::string(kMalformedMessage)));
    }
    lines.push_back(kToken + "c1:{}");
    lines.push_back(kKey + kOtherToken + "c9:" + R"({"cmd":"plugin:m|n"})");
    ASSERT_EQ(lines.size(), count);
    w.channel->receive(lines_of(lines), kPage);
    if (count <= kMaxBatchLines) {
      EXPECT_EQ(w.take_posted(), std::vector{answer(kOtherToken, 9, "0" + std::string(kNotCurrentDocument))});
      EXPECT_EQ(w.delegate.calls.size(), count - 2);
      continue;
    }
    refusals.push_back(answer(kOtherToken, 9, "0" + std::string(kMalformedMessage)));
    EXPECT_EQ(w.take_posted(), refusals);
    EXPECT_TRUE(w.delegate.calls.empty());
  }
}

}  // namespace
}  // namespace tavrin::app
