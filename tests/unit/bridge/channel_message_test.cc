#include <gtest/gtest.h>

#include "framework/core/channel_message.h"

namespace tavrin::app {
namespace {

using nlohmann::json;

const std::string kToken(32, 'a');
const std::string kOtherToken(32, 'b');

ChannelKey test_key() { return *ChannelKey::from_text(std::string(64, '7')); }

TEST(ChannelKey, DrawsDistinctLowerHexKeys) {
  auto a = ChannelKey::draw();
  auto b = ChannelKey::draw();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->text().size(), ChannelKey::kTextLength);
  EXPECT_TRUE(ChannelKey::from_text(a->text()));
  EXPECT_NE(a->text(), b->text());
  EXPECT_TRUE(a->matches(a->text()));
  EXPECT_FALSE(a->matches(b->text()));
  EXPECT_FALSE(a->matches(a->text().substr(1)));
  EXPECT_FALSE(a->matches(""));
  EXPECT_FALSE(ChannelKey::from_text(std::string(64, 'G')));
  EXPECT_FALSE(ChannelKey::from_text(std::string(63, '1')));
}

TEST(ChannelMessage, RefusesAnythingWithoutTheKeyAndReadsTheRest) {
  const auto key = test_key();
  const std::string good = key.text() + kToken;
  struct Case {
    std::string text;
    std::expected<std::pair<ChannelMessage::Kind, std::string>, std::string_view> expected;
  };
  const Case cases[] = {
      {good + "h" + "https://a.test/", std::pair{ChannelMessage::Kind::kIntroduction, std::string("https://a.test/")}},
      {good + "c" + "{}", std::pair{ChannelMessage::Kind::kCall, std::string("{}")}},
      {good + "c", std::pair{ChannelMessage::Kind::kCall, std::string()}},
      {"", std::unexpected(kUnknownSender)},
      {kToken + "c{}", std::unexpected(kUnknownSender)},
      {std::string(64, '6') + kToken + "c{}", std::unexpected(kUnknownSender)},
      {key.text().substr(0, 63) + kToken + "c{}", std::unexpected(kUnknownSender)},
      {key.text(), std::unexpected(kMalformedMessage)},
      {key.text() + std::string(32, 'A') + "c{}", std::unexpected(kMalformedMessage)},
      {good + "x{}", std::unexpected(kMalformedMessage)},
  };
  for (const auto& c : cases) {
    auto got = read_channel_message(c.text, key);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (!got) {
      EXPECT_EQ(got.error(), c.expected.error()) << c.text;
      continue;
    }
    EXPECT_EQ(got->kind, c.expected->first);
    EXPECT_EQ(got->token, kToken);
    EXPECT_EQ(got->body, c.expected->second);
  }
}

TEST(ChannelMessage, ReadsCallBodies) {
  auto call = read_call_body(R"({"cmd":"plugin:a|b","args":{"x":[1]},"headers":{"h":"v"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "plugin:a|b");
  EXPECT_EQ(call->args, CallArgs(json{{"x", {1}}}));
  EXPECT_EQ(call->headers, (json{{"h", "v"}}));

  call = read_call_body(R"({"cmd":"c","bytes":[0,255,7]})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args, CallArgs(RawBytes{{0, 255, 7}}));
  EXPECT_EQ(call->headers, json::object());

  call = read_call_body(R"({"cmd":"c","args":null,"headers":3})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args, CallArgs(json(nullptr)));

  for (const char* bad : {"", "{", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"c","bytes":[256]})",
                          R"({"cmd":"c","bytes":[-1]})", R"({"cmd":"c","bytes":[1.5]})", R"({"cmd":"c","bytes":"x"})"}) {
    EXPECT_EQ(read_call_body(bad), std::unexpected(kMalformedMessage)) << bad;
  }
}

// `depth` levels of arrays around `inner`, inside a call's arguments (the
// body object and "args" are two more levels).
std::string call_nested(std::size_t depth, std::string_view inner = "1") {
  std::string text = R"({"cmd":"plugin:a|b","args":{"x":)";
  text.append(depth, '[').append(inner).append(depth, ']');
  return text + "}}";
}

TEST(ChannelMessage, RefusesCallsNestedBeyondTheLimitBeforeParsing) {
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string_view> refusal;
  };
  const Case cases[] = {
      {"at the limit", call_nested(kMaxCallDepth - 2), std::nullopt},
      {"one level over", call_nested(kMaxCallDepth - 1), kCallTooDeep},
      {"ten thousand levels", call_nested(10000), kCallTooDeep},
      {"unclosed, far too deep", std::string(10000, '{'), kCallTooDeep},
      {"brackets inside strings do not count",
       call_nested(kMaxCallDepth - 3, "\"" + std::string(500, '[') + "\""), std::nullopt},
      {"an escaped quote does not end the string",
       call_nested(kMaxCallDepth - 3, R"("\"[[[[")"), std::nullopt},
      {"a closing bracket without an opening one", R"({"cmd":"c","args":"x"}]]]]}})", kMalformedMessage},
  };
  for (const auto& c : cases) {
    auto got = read_call_body(c.body);
    if (!c.refusal) {
      EXPECT_TRUE(got) << c.what;
      continue;
    }
    EXPECT_EQ(got, std::unexpected(*c.refusal)) << c.what;
  }
}

TEST(ChannelMessage, RefusesCallsOverTheSizeCapBeforeParsing) {
  const std::string head = R"({"cmd":"plugin:a|b","args":{"pad":")";
  const std::string tail = R"("}})";
  auto padded = [&](std::size_t size) {
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  EXPECT_TRUE(read_call_body(padded(kMaxCallBodySize)));
  EXPECT_EQ(read_call_body(padded(kMaxCallBodySize + 1)), std::unexpected(kCallTooLarge));
  // Far over, and not even JSON: refused by its size alone.
  EXPECT_EQ(read_call_body(std::string(8 * kMaxCallBodySize, '[')), std::unexpected(kCallTooLarge));
}

TEST(ChannelMessage, PeeksTheCommandOnlyWhenItComesFirst) {
  struct Case {
    std::string body;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {R"({"cmd":"plugin:a|b","args":{"x":1}})", "plugin:a|b"},
      // The arguments after the command are never read.
      {R"({"cmd":"plugin:a|b","args":[[[[not json)", "plugin:a|b"},
      {R"( { "cmd" : "plugin:\u0061|b" })", "plugin:a|b"},
      {R"({"args":{},"cmd":"plugin:a|b"})", std::nullopt},
      {R"({"cmd":5})", std::nullopt},
      {R"({"cmd":{"x":"y"}})", std::nullopt},
      {R"(["cmd","plugin:a|b"])", std::nullopt},
      {R"({"cmd":"unterminated)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(peek_call_command(c.body), c.command) << c.body;
}

TEST(ChannelMessage, EncodesAnswers) {
  EXPECT_EQ(encode_answer(json{{"a", 1}}), R"(1{"a":1})");
  EXPECT_EQ(encode_answer(json(nullptr)), "1null");
  EXPECT_EQ(encode_answer(std::unexpected(std::string("no"))), "0no");
  // Invalid UTF-8 in a result is replaced, not thrown.
  EXPECT_EQ(encode_answer(json("\xff")), "1\"\xef\xbf\xbd\"");
}

// One step of a window's life, as the gate sees it.
struct Step {
  enum Kind { kStart, kCommit, kEnd, kLost, kIntroduce, kCall } kind;
  std::string token_or_uri;
  std::string href_or_current = {};
  std::string_view refusal = {};  // empty: accepted
};

void run(const char* name, const std::vector<Step>& steps) {
  DocumentGate gate;
  int n = 0;
  for (const auto& s : steps) {
    ++n;
    switch (s.kind) {
      case Step::kStart: gate.navigation_started(); break;
      case Step::kCommit: gate.committed(s.token_or_uri); break;
      case Step::kEnd: gate.navigation_ended(); break;
      case Step::kLost: gate.documents_lost(); break;
      case Step::kIntroduce: {
        auto r = gate.introduce(s.token_or_uri, s.href_or_current);
        EXPECT_EQ(r ? std::string_view() : r.error(), s.refusal) << name << ", step " << n;
        break;
      }
      case Step::kCall: {
        auto r = gate.admit_call(s.token_or_uri, s.href_or_current);
        EXPECT_EQ(r ? std::string_view() : r.error(), s.refusal) << name << ", step " << n;
        if (r) {
          EXPECT_EQ(r->href(), "https://a.test/app") << name << ", step " << n;
        }
        break;
      }
    }
  }
}

TEST(DocumentGate, TakesCallsOnlyFromTheCommittedDocument) {
  const std::string a = "https://a.test/app";
  run("normal life", {{Step::kStart, ""}, {Step::kCommit, a}, {Step::kIntroduce, kToken, a},
                      {Step::kCall, kToken, a}, {Step::kEnd, ""}, {Step::kCall, kToken, a},
                      {Step::kCall, kToken, "https://a.test/app/other#x"}});
  run("nothing committed", {{Step::kIntroduce, kToken, a, kNoCommittedPage},
                            {Step::kCall, kToken, a, kNoCommittedPage}});
  run("not introduced", {{Step::kCommit, a}, {Step::kCall, kToken, a, kNotCurrentDocument}});
  run("second introduction is refused",
      {{Step::kCommit, a}, {Step::kIntroduce, kToken, a}, {Step::kIntroduce, kOtherToken, a, kNotCurrentDocument},
       {Step::kIntroduce, kToken, a}, {Step::kCall, kOtherToken, a, kNotCurrentDocument}});
  run("introduction from another origin",
      {{Step::kCommit, a}, {Step::kIntroduce, kToken, "https://b.test/app", kForeignIntroduction},
       {Step::kIntroduce, kToken, "https://a.test:444/app", kForeignIntroduction},
       {Step::kIntroduce, kToken, "data:text/html,x", kForeignIntroduction}});
  run("navigation in flight",
      {{Step::kCommit, a}, {Step::kIntroduce, kToken, a}, {Step::kStart, ""},
       {Step::kCall, kToken, a, kNavigating}, {Step::kEnd, ""}, {Step::kCall, kToken, a}});
  run("engine already shows another origin",
      {{Step::kCommit, a}, {Step::kIntroduce, kToken, a}, {Step::kCall, kToken, "https://b.test/", kNavigating},
       {Step::kCall, kToken, "", kNavigating}});
  run("replayed after a reload",
      {{Step::kCommit, a}, {Step::kIntroduce, kToken, a}, {Step::kStart, ""}, {Step::kCommit, a},
       {Step::kIntroduce, kOtherToken, a}, {Step::kCall, kToken, a, kNotCurrentDocument},
       {Step::kIntroduce, kToken, a, kNotCurrentDocument}, {Step::kCall, kOtherToken, a}});
  run("restored from the back/forward cache introduces itself again",
      {{Step::kCommit, a}, {Step::kIntroduce, kToken, a}, {Step::kCommit, "https://b.test/"},
       {Step::kCommit, a}, {Step::kCall, kToken, a, kNotCurrentDocument}, {Step::kIntroduce, kToken, a},
       {Step::kCall, kToken, a}});
  run("opaque page", {{Step::kCommit, "data:text/html,x"}, {Step::kIntroduce, kToken, "data:text/html,x",
                                                           kForeignIntroduction}});
  run("engine lost", {{Step::kCommit, a}, {Step::kIntroduce, kToken, a}, {Step::kLost, ""},
                      {Step::kCall, kToken, a, kNoCommittedPage}});
}

TEST(DocumentGate, AnswersGoOnlyToTheCurrentDocument) {
  DocumentGate gate;
  EXPECT_FALSE(gate.is_current(kToken));
  gate.committed("https://a.test/");
  EXPECT_FALSE(gate.is_current(""));
  ASSERT_TRUE(gate.introduce(kToken, "https://a.test/"));
  EXPECT_TRUE(gate.is_current(kToken));
  EXPECT_FALSE(gate.is_current(kOtherToken));
  gate.committed("https://a.test/");
  EXPECT_FALSE(gate.is_current(kToken));
}

}  // namespace
}  // namespace tavrin::app
