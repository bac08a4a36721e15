#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/core/channel_batch.h"

namespace tavrin::app {
namespace {

using nlohmann::json;

TEST(ChannelBatch, SplitsAtLineBreaksOnly) {
  const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
      {"", {""}},
      {"one", {"one"}},
      {"a\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b", ""}},
      {"a\r\nb", {"a\r", "b"}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(split_batch(text), lines) << text;
}

TEST(ChannelBatch, ReadsWaitNumbersAsTheChannelWritesThem) {
  EXPECT_EQ(read_wait_number("1"), 1u);
  EXPECT_EQ(read_wait_number("907"), 907u);
  EXPECT_EQ(read_wait_number("999999999999999"), 999999999999999u);
  for (std::string_view bad : {"", "0", "07", "1a", "-1", " 1", "1 ", "1000000000000000", "+1"}) {
    EXPECT_FALSE(read_wait_number(bad)) << bad;
  }
}

// The answer of a batch parses as JSON after its deferred list, with one
// element per line in line order, whatever the refusal texts hold.
TEST(ChannelBatch, AnswersEachLineInOrderAsValidJson) {
  BatchAnswer batch;
  batch.answered("1{\"a\":[1,2]}");
  batch.answered("0Command channel: malformed message");
  batch.deferred(41);
  batch.answered("0quote \" backslash \\ line\nbreak ]\x01");
  batch.answered("0\xff\xfe not UTF-8");
  batch.deferred(7);
  batch.answered("1null");
  std::string text = batch.text();
  auto semicolon = text.find(';');
  ASSERT_NE(semicolon, std::string::npos) << text;
  EXPECT_EQ(text.substr(0, semicolon), "2:41,5:7");
  auto elements = json::parse(text.substr(semicolon + 1), nullptr, false);
  ASSERT_FALSE(elements.is_discarded()) << text;
  const json expected = json::array({
      json::array({1, {{"a", {1, 2}}}}),
      json::array({0, "Command channel: malformed message"}),
      json::array({2}),
      json::array({0, "quote \" backslash \\ line\nbreak ]\x01"}),
      json::array({0, "\xef\xbf\xbd\xef\xbf\xbd not UTF-8"}),
      json::array({2}),
      json::array({1, nullptr}),
  });
  EXPECT_EQ(elements, expected);
}

TEST(ChannelBatch, WithNothingDeferredTheAnswerIsTheArrayAlone) {
  BatchAnswer batch;
  batch.answered("1true");
  batch.answered("0no");
  EXPECT_EQ(batch.text(), "[[1,true],[0,\"no\"]]");
}

}  // namespace
}  // namespace tavrin::app
