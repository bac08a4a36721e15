#include <gtest/gtest.h>

#include <deque>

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
    calls.push_back(std::move(call));
    replies.push_back(std::move(reply));
  }
  std::optional<std::string> early_refusal(std::string_view command, const Caller&) override {
    if (command != refused) return std::nullopt;
    return "refused " + std::string(command);
  }
  std::string refused = "plugin:dialog|message";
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

}  // namespace
}  // namespace tavrin::app
