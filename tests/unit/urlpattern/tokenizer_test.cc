#include "standards/urlpattern/tokenizer.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "standards/url/icu_runtime.h"

namespace tavrin::urlpattern {
namespace {

std::string_view type_name(TokenType type) {
  switch (type) {
    case TokenType::kOpen: return "open";
    case TokenType::kClose: return "close";
    case TokenType::kRegexp: return "regexp";
    case TokenType::kName: return "name";
    case TokenType::kChar: return "char";
    case TokenType::kEscapedChar: return "escaped";
    case TokenType::kOtherModifier: return "modifier";
    case TokenType::kAsterisk: return "asterisk";
    case TokenType::kEnd: return "end";
    case TokenType::kInvalidChar: return "invalid";
  }
  return "?";
}

// "type:value@index" for each token, space-separated.
std::string describe(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& token : tokens) {
    if (!out.empty()) out += ' ';
    out += std::string(type_name(token.type)) + ":" + std::string(token.value) + "@" +
           std::to_string(token.index);
  }
  return out;
}

struct TokenCase {
  const char* input;
  TokenizePolicy policy;
  const char* expected;  // nullptr: an error
  // Non-ASCII identifier code points are ICU's to judge.
  bool needs_icu = false;
};

void PrintTo(const TokenCase& c, std::ostream* os) {
  // Quoted: a name ending in a backslash would break ctest's test list.
  *os << (c.policy == TokenizePolicy::kStrict ? "strict '" : "lenient '") << c.input << "'";
}

class Tokenize : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokenize, ProducesTokens) {
  const TokenCase& c = GetParam();
  if (c.needs_icu && !url::icu_available()) GTEST_SKIP() << "no ICU on this system";
  auto tokens = tokenize(c.input, c.policy);
  if (!c.expected) {
    EXPECT_FALSE(tokens.has_value()) << describe(*tokens);
    return;
  }
  ASSERT_TRUE(tokens.has_value()) << tokens.error().reason;
  EXPECT_EQ(describe(*tokens), c.expected);
}

constexpr auto kStrict = TokenizePolicy::kStrict;
constexpr auto kLenient = TokenizePolicy::kLenient;

INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenize,
    testing::Values(
        TokenCase{"", kStrict, "end:@0"},
        TokenCase{"/a*", kStrict, "char:/@0 char:a@1 asterisk:*@2 end:@3"},
        TokenCase{"{x}?+", kStrict, "open:{@0 char:x@1 close:}@2 modifier:?@3 modifier:+@4 end:@5"},
        TokenCase{"\\:a", kStrict, "escaped::@0 char:a@2 end:@3"},
        TokenCase{":id/", kStrict, "name:id@0 char:/@3 end:@4"},
        // Names follow identifier rules; digits may not start one.
        TokenCase{":a1$_b-", kStrict, "name:a1$_b@0 char:-@6 end:@7"},
        TokenCase{":1", kStrict, nullptr},
        TokenCase{":", kStrict, nullptr},
        // Names in other scripts, counted in bytes.
        TokenCase{":café/", kStrict, "name:café@0 char:/@6 end:@7", /*needs_icu=*/true},
        TokenCase{"(\\d+)", kStrict, "regexp:\\d+@0 end:@5"},
        // Nested groups must be non-capturing (or named); they stay in the value.
        TokenCase{"((?:a|b))", kStrict, "regexp:(?:a|b)@0 end:@9"},
        TokenCase{"((a))", kStrict, nullptr},
        TokenCase{"()", kStrict, nullptr},
        TokenCase{"(?:a)", kStrict, nullptr},
        TokenCase{"(a", kStrict, nullptr},
        TokenCase{"(é)", kStrict, nullptr},
        TokenCase{"(a\\", kStrict, nullptr},
        TokenCase{"a\\", kStrict, nullptr},
        // The lenient policy turns what is malformed into invalid-char
        // tokens and carries on after it.
        TokenCase{"a\\", kLenient, "char:a@0 invalid:\\@1 end:@2"},
        TokenCase{"(a:b", kLenient, "invalid:(@0 char:a@1 name:b@2 end:@4"},
        TokenCase{"x:", kLenient, "char:x@0 invalid::@1 end:@2"}));

TEST(Tokenize, RejectsMalformedUtf8UnderEitherPolicy) {
  EXPECT_FALSE(tokenize("/\xC3", kStrict).has_value());
  EXPECT_FALSE(tokenize("/\xED\xA0\x80", kLenient).has_value());  // a surrogate
}

}  // namespace
}  // namespace tavrin::urlpattern
