#include <gtest/gtest.h>

#include "framework/core/json_read.h"

namespace tavrin::app {
namespace {

using nlohmann::json;

template <class T>
std::string reason(const json& value) {
  auto r = JsonRead<T>::read(value);
  return r ? "fits" : r.error();
}

json parse(std::string_view text) { return json::parse(text, nullptr, false); }

struct Mismatch {
  const char* input;     // JSON text
  std::string expected;  // reason for a string parameter
};

TEST(JsonRead, DescribesValuesThatAreNotText) {
  const Mismatch cases[] = {
      {"5", "invalid type: integer `5`, expected a string"},
      {"-17", "invalid type: integer `-17`, expected a string"},
      {"18446744073709551615", "invalid type: integer `18446744073709551615`, expected a string"},
      {"2.5", "invalid type: floating point `2.5`, expected a string"},
      {"5.0", "invalid type: floating point `5.0`, expected a string"},
      {"1e21", "invalid type: floating point `1000000000000000000000.0`, expected a string"},
      {"0.1", "invalid type: floating point `0.1`, expected a string"},
      {"true", "invalid type: boolean `true`, expected a string"},
      {"null", "invalid type: null, expected a string"},
      {"[]", "invalid type: sequence, expected a string"},
      {"{}", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason<std::string>(parse(c.input)), c.expected) << c.input;
}

TEST(JsonRead, QuotesTextAsADebugPrintoutDoes) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("plain")", R"(invalid type: string "plain", expected a map)"},
      {R"("a\"b\\c")", R"(invalid type: string "a\"b\\c", expected a map)"},
      {R"("line\nbreak\ttab\r")", R"(invalid type: string "line\nbreak\ttab\r", expected a map)"},
      {R"("\u0000\u0001\u001f\u007f")", R"(invalid type: string "\0\u{1}\u{1f}\u{7f}", expected a map)"},
      {R"("ünï ✓")", "invalid type: string \"ünï ✓\", expected a map"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(reason<JsonObject>(parse(input)), expected) << input;
}

TEST(JsonRead, IntegersMustBeInRangeAndWhole) {
  EXPECT_EQ(reason<std::int32_t>(parse("2147483647")), "fits");
  EXPECT_EQ(reason<std::int32_t>(parse("-2147483648")), "fits");
  EXPECT_EQ(reason<std::int32_t>(parse("2147483648")), "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(reason<std::int32_t>(parse("-2147483649")), "invalid value: integer `-2147483649`, expected i32");
  EXPECT_EQ(reason<std::int32_t>(parse("1.5")), "invalid type: floating point `1.5`, expected i32");
  EXPECT_EQ(reason<std::int32_t>(parse("\"1\"")), "invalid type: string \"1\", expected i32");
  EXPECT_EQ(reason<std::uint32_t>(parse("-1")), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(reason<std::int64_t>(parse("9223372036854775808")),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(reason<std::uint64_t>(parse("18446744073709551615")), "fits");
  EXPECT_EQ(reason<double>(parse("3")), "fits");
  EXPECT_EQ(reason<double>(parse("null")), "invalid type: null, expected f64");
}

TEST(JsonRead, OptionalsAcceptNullAndSequencesCheckEachElement) {
  auto none = JsonRead<std::optional<std::string>>::read(json(nullptr));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(reason<std::optional<std::string>>(json(3)), "invalid type: integer `3`, expected a string");
  EXPECT_EQ(reason<std::vector<std::string>>(parse(R"(["a", 2])")),
            "invalid type: integer `2`, expected a string");
  EXPECT_EQ(reason<std::vector<std::string>>(parse(R"("a")")),
            "invalid type: string \"a\", expected a sequence");
  auto list = JsonRead<std::vector<std::int32_t>>::read(parse("[1, 2, 3]"));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace tavrin::app
