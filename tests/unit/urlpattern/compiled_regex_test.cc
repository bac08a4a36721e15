// The regular-expression dialect of URL patterns: what it accepts, what it
// refuses, and that matches report captures as a JavaScript engine would.
#include "urlpattern/compiled_regex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin::urlpattern {
namespace {

using Groups = std::vector<std::optional<std::string>>;
constexpr std::nullopt_t kUnset = std::nullopt;

struct MatchCase {
  const char* expression;
  bool ignore_case;
  const char* input;
  std::optional<Groups> expected;  // nullopt: no match
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.expression << (c.ignore_case ? " (i)" : "") << " on \"" << c.input << "\"";
}

class RegexMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatchTest, ReportsTheCapturesOfAJavaScriptEngine) {
  const MatchCase& c = GetParam();
  auto regex = CompiledRegex::compile(c.expression, c.ignore_case);
  ASSERT_TRUE(regex) << regex.error().reason;
  EXPECT_EQ(regex->exec(c.input), c.expected);
  EXPECT_EQ(regex->test(c.input), c.expected.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Dialect, RegexMatchTest,
    testing::Values(
        // A lazy segment wildcard gives way; a greedy full wildcard does not.
        MatchCase{"^([^\\/]+?)(.*)$", false, "abc", Groups{"a", "bc"}},
        MatchCase{"^(.*)([^\\/]+?)$", false, "abc", Groups{"ab", "c"}},
        MatchCase{"^(.+?)(b*)$", false, "abbb", Groups{"a", "bbb"}},
        MatchCase{"^(a|ab)(c|bcd)$", false, "abcd", Groups{"a", "bcd"}},
        // An optional iteration that matches nothing does not count, so its
        // group stays unset (std::regex would report "").
        MatchCase{"^(.*)?$", false, "", Groups{kUnset}},
        MatchCase{"^(a|){0,2}$", false, "", Groups{kUnset}},
        MatchCase{"^(?:(a)|b)+$", false, "ab", Groups{kUnset}},
        MatchCase{"^(?:(a)|(b))*$", false, "ba", Groups{"a", kUnset}},
        MatchCase{"^(a+)+$", false, "aaa", Groups{"aaa"}},
        MatchCase{"^(?:x(\\d{2,3})){2}$", false, "x12x345", Groups{"345"}},
        // "v"-flag class syntax: set operations and nesting.
        MatchCase{"^([[a-z]--[aeiou]]+)$", false, "xyz", Groups{"xyz"}},
        MatchCase{"^([[a-z]--[aeiou]]+)$", false, "xaz", std::nullopt},
        MatchCase{"^([\\w&&\\d]+)$", false, "123", Groups{"123"}},
        MatchCase{"^([\\w&&\\d]+)$", false, "12a", std::nullopt},
        MatchCase{"^([^[^a]])$", false, "a", Groups{"a"}},
        MatchCase{"^([\\q{x|y}])$", false, "y", Groups{"y"}},
        MatchCase{"^([\\q{x|y}])$", false, "z", std::nullopt},
        MatchCase{"^[\\-\\&]$", false, "&", Groups{}},
        MatchCase{"^.$", false, "\n", std::nullopt},
        MatchCase{"^.$", false, "\r", std::nullopt},
        MatchCase{"^\\x41\\u0042\\u{43}\\cJ$", false, "ABC\n", Groups{}},
        MatchCase{"^a\\b-\\Bb$", false, "a-b", std::nullopt},
        MatchCase{"^a\\b-b$", false, "a-b", Groups{}},
        // Case folding applies before complements and set operations.
        MatchCase{"^[^a]$", true, "A", std::nullopt},
        MatchCase{"^[\\w--a]$", true, "A", std::nullopt},
        MatchCase{"^[\\w--a]$", true, "B", Groups{}},
        MatchCase{"^\\u017F\\u212A$", true, "Sk", Groups{}},
        MatchCase{"^\\u017F$", false, "s", std::nullopt},
        MatchCase{"^(foo)$", true, "FoO", Groups{"FoO"}},
        // Named groups are numbered like any other.
        MatchCase{"^((?<x>a)(b))$", false, "ab", Groups{"ab", "a", "b"}},
        // Lookahead and backreferences go to std::regex.
        MatchCase{"^(a)\\1$", false, "aa", Groups{"a"}},
        MatchCase{"^(?<q>a)\\k<q>$", false, "aa", Groups{"a"}},
        MatchCase{"^(a)\\1$", true, "aA", Groups{"a"}},
        MatchCase{"^(?=ab)(a)b$", false, "ab", Groups{"a"}},
        MatchCase{"^(?!ab)(a)b$", false, "ab", std::nullopt}));

struct ErrorCase {
  const char* expression;
  const char* reason_contains;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.expression; }

class RegexErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(RegexErrorTest, IsRefusedWithAReason) {
  auto regex = CompiledRegex::compile(GetParam().expression, false);
  ASSERT_FALSE(regex) << GetParam().expression << " compiled";
  EXPECT_NE(regex.error().reason.find(GetParam().reason_contains), std::string::npos) << regex.error().reason;
}

INSTANTIATE_TEST_SUITE_P(
    Dialect, RegexErrorTest,
    testing::Values(
        // Valid JavaScript that this engine cannot honour.
        ErrorCase{"(?<=a)b", "lookbehind"}, ErrorCase{"(?<!a)b", "lookbehind"},
        ErrorCase{"\\p{L}", "property escapes"}, ErrorCase{"[\\P{L}]", "property escapes"},
        ErrorCase{"[\\q{ab}]", "class strings"}, ErrorCase{"(?i:a)", "inline modifiers"},
        ErrorCase{"(?<a>x)|(?<a>y)", "duplicate group name"},
        // Invalid under the "v" flag (several are fine without it).
        ErrorCase{"\\m", "invalid escape"}, ErrorCase{"\\-", "invalid escape"},
        ErrorCase{"a{2,1}", "out of order"}, ErrorCase{"a{", "incomplete quantifier"},
        ErrorCase{"{1}", "nothing to repeat"}, ErrorCase{"a**", "nothing to repeat"},
        ErrorCase{"^*", "nothing to repeat"}, ErrorCase{"(?=a)*", "nothing to repeat"},
        ErrorCase{"]", "lone ']'"}, ErrorCase{"}", "lone '}'"}, ErrorCase{"(a", "unterminated group"},
        ErrorCase{"a)", "unmatched ')'"}, ErrorCase{"[a", "unterminated character class"},
        ErrorCase{"[a-]", "unescaped ']'"}, ErrorCase{"[(]", "unescaped '('"},
        ErrorCase{"[a&&&b]", "invalid set operation"}, ErrorCase{"[ab--c]", "nested to be mixed"},
        ErrorCase{"[a--b&&c]", "nested to be mixed"}, ErrorCase{"[z-a]", "out of order"},
        ErrorCase{"[a!!b]", "double punctuator"}, ErrorCase{"\\1", "does not exist"},
        ErrorCase{"(a)\\2", "does not exist"}, ErrorCase{"\\k<x>", "invalid named capture"},
        ErrorCase{"(?<1a>x)", "invalid group name"}, ErrorCase{"(?R)", "invalid group"},
        ErrorCase{"\\c1", "control escape"}, ErrorCase{"\\x4", "\\x escape"},
        ErrorCase{"\\u{110000}", "Unicode escape"}, ErrorCase{"\\00", "decimal escape"},
        ErrorCase{"a{100000}", "too large"}));

TEST(CompiledRegexTest, DeepNestingIsRefusedNotRecursedInto) {
  const std::string deep = std::string(1000, '(') + std::string(1000, ')');
  auto regex = CompiledRegex::compile(deep, false);
  ASSERT_FALSE(regex);
  EXPECT_NE(regex.error().reason.find("nested too deeply"), std::string::npos);
}

TEST(CompiledRegexTest, LongInputsMatchWithoutExhaustingTheStack) {
  // std::regex recurses once per repetition and crashes on inputs of this
  // size; the linear matcher does not recurse.
  const std::string input(300'000, 'a');
  auto regex = CompiledRegex::compile("^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?(.*)$", false);
  ASSERT_TRUE(regex);
  ASSERT_FALSE(regex->uses_backtracking());
  const auto groups = regex->exec(input);
  ASSERT_TRUE(groups);
  EXPECT_EQ((*groups)[1], input);
  EXPECT_TRUE(regex->test(input));
}

TEST(CompiledRegexTest, BacktrackingIsOnlyUsedWhereNeededAndIsBoundedByInputLength) {
  auto linear = CompiledRegex::compile("^(a*)$", false);
  auto backtracking = CompiledRegex::compile("^(a*)\\1$", false);
  ASSERT_TRUE(linear && backtracking);
  EXPECT_FALSE(linear->uses_backtracking());
  EXPECT_TRUE(backtracking->uses_backtracking());
  EXPECT_TRUE(backtracking->test(std::string(kMaxBacktrackingInput, 'a')));
  EXPECT_FALSE(backtracking->test(std::string(kMaxBacktrackingInput + 2, 'a')));
}

TEST(CompiledRegexTest, BothEnginesAgreeOnWhetherGeneratedExpressionsMatch) {
  // Shapes the pattern generator produces, against inputs that probe the
  // prefix, suffix and repetition boundaries.
  const char* expressions[] = {
      "^(?:\\/([^\\/]+?))?$",
      "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$",
      "^(?:\\/((?:.*)(?:\\/(?:.*))*))$",
      "^(?:a(.*)b)?(?:c)*$",
      "^((?:[^\\.]+?)+)\\.example\\.com$",
      "^(?:\\{((?:\\d+)(?:,\\{(?:\\d+))*),\\})?$",
  };
  const char* inputs[] = {"", "/", "//", "/a", "/a/", "/a/b", "ab", "acb", "abcc", "x.example.com",
                          "x.y.example.com", ".example.com", "{1,}", "{1,{2,}", "{,}"};
  for (const char* expression : expressions) {
    auto linear = CompiledRegex::compile(expression, false);
    auto backtracking = CompiledRegex::compile(expression, false, CompiledRegex::Engine::kBacktracking);
    ASSERT_TRUE(linear && backtracking) << expression;
    for (const char* input : inputs) {
      EXPECT_EQ(linear->test(input), backtracking->test(input)) << expression << " on \"" << input << "\"";
      const auto a = linear->exec(input);
      const auto b = backtracking->exec(input);
      if (a && b) {
        EXPECT_EQ(*a, *b) << expression << " on \"" << input << "\"";
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::urlpattern
