// The JavaScript ("v" flag) regular expressions of URL patterns, translated
// and run with std::regex: same matches and captures as JavaScript on ASCII
// subjects, and JavaScript's syntax errors plus what std::regex cannot do
// refused at compile time.
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "standards/urlpattern/compiled_regex.h"

namespace tavrin::urlpattern {
namespace {

struct MatchCase {
  const char* regexp;
  bool ignore_case;
  const char* subject;
  // Expected captures joined with "|", undefined ones as "~"; nullptr for
  // no match.
  const char* captures;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "/" << c.regexp << "/" << (c.ignore_case ? "vi" : "v") << " on '" << c.subject << "'";
}

std::string join(const Captures& captures) {
  std::string out;
  for (std::size_t i = 0; i < captures.size(); ++i) {
    if (i > 0) out += '|';
    out += captures[i] ? *captures[i] : "~";
  }
  return out;
}

class RegexMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatch, MatchesLikeJavaScript) {
  const MatchCase& c = GetParam();
  auto regex = CompiledRegex::compile(c.regexp, c.ignore_case);
  ASSERT_TRUE(regex.has_value()) << regex.error().reason;
  const auto captures = regex->match(c.subject);
  if (!c.captures) {
    EXPECT_FALSE(captures.has_value()) << "captured " << join(*captures) << " via "
                                       << regex->std_source();
    return;
  }
  ASSERT_TRUE(captures.has_value()) << "no match via " << regex->std_source();
  EXPECT_EQ(join(*captures), c.captures) << "via " << regex->std_source();
}

INSTANTIATE_TEST_SUITE_P(
    Sets, RegexMatch,
    testing::Values(
        // "v" flag set operations and nested classes.
        MatchCase{"^([[a-z]--a])$", false, "z", "z"},
        MatchCase{"^([[a-z]--a])$", false, "a", nullptr},
        MatchCase{"^([\\d&&[0-1]])$", false, "1", "1"},
        MatchCase{"^([\\d&&[0-1]])$", false, "3", nullptr},
        MatchCase{"^[[^a-c][x]]$", false, "d", ""},
        MatchCase{"^[^[^a-c]]$", false, "b", ""},
        MatchCase{"^[]$", false, "a", nullptr},
        MatchCase{"^[^]$", false, "/", ""},
        MatchCase{"^[^\\/]+?$", false, "a/b", nullptr},
        MatchCase{"^[\\-\\&\\w]+$", false, "a-&_9", ""},
        MatchCase{"^\\s\\S\\D\\W$", false, "\tx-+", ""},
        // "." stops at line breaks only.
        MatchCase{"^.$", false, "\n", nullptr},
        MatchCase{"^.$", false, "\x7f", ""},
        // Escapes for one character.
        MatchCase{"^\\x2F\\u002f\\u{2F}\\/\\cJ\\t$", false, "////\n\t", ""},
        MatchCase{"^\\x41\\u{42}\\u0043$", false, "ABC", ""}));

INSTANTIATE_TEST_SUITE_P(
    IgnoreCase, RegexMatch,
    testing::Values(
        MatchCase{"^(abc)$", true, "aBC", "aBC"},
        MatchCase{"^abc$", false, "aBC", nullptr},
        MatchCase{"^[a-c]+$", true, "ABC", ""},
        // Negation applies after folding: [^a] excludes "A" too.
        MatchCase{"^[^a]$", true, "A", nullptr},
        MatchCase{"^[[a-z]--k]$", true, "K", nullptr},
        // The two non-ASCII letters that fold to ASCII ones.
        MatchCase{"^\\u017F$", true, "S", ""},
        MatchCase{"^[\\u212A]$", true, "k", ""},
        MatchCase{"^\\u017F$", false, "s", nullptr},
        MatchCase{"^\\W$", true, "s", nullptr},
        MatchCase{"^(a)\\1$", true, "aA", "a"}));

INSTANTIATE_TEST_SUITE_P(
    Groups, RegexMatch,
    testing::Values(
        // Named groups are numbered like any other group.
        MatchCase{"^(?<y>\\d{4})-\\k<y>$", false, "2024-2024", "2024"},
        MatchCase{"^(?<y>\\d{4})-\\k<y>$", false, "2024-2025", nullptr},
        MatchCase{"^(x)(?<n>a)(b)$", false, "xab", "x|a|b"},
        // References to groups not yet closed match the empty string.
        MatchCase{"^\\2(a)(b)$", false, "ab", "a|b"},
        MatchCase{"^(a\\1)$", false, "a", "a"},
        // A group in an alternative not taken is undefined; so is one whose
        // optional atom could only match empty.
        MatchCase{"^(a)|(b)$", false, "b", "~|b"},
        MatchCase{"^(.*)(.*)?$", false, "foobar", "foobar|~"},
        MatchCase{"^(a*)?b$", false, "b", "~"},
        MatchCase{"^(a*)?b$", false, "aab", "aa"},
        MatchCase{"^(?:x(a*))?$", false, "x", ""},
        MatchCase{"^(?:(a)|)$", false, "", "~"},
        MatchCase{"^(a?)??b$", false, "b", "~"},
        MatchCase{"^(?=(a))a$", false, "a", "a"},
        MatchCase{"^(?!a)(.)$", false, "b", "b"},
        MatchCase{"^a{2,3}$", false, "aaaa", nullptr},
        MatchCase{"^(a{2,}?)(a*)$", false, "aaaa", "aa|aa"}));

struct RejectCase {
  const char* regexp;
  const char* why;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << "/" << c.regexp << "/ (" << c.why << ")"; }

class RegexReject : public testing::TestWithParam<RejectCase> {};

TEST_P(RegexReject, DoesNotCompile) {
  auto regex = CompiledRegex::compile(GetParam().regexp, false);
  EXPECT_FALSE(regex.has_value()) << "compiled to " << regex->std_source();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegexReject,
    testing::Values(
        // Not available in std::regex.
        RejectCase{"(?<=a)b", "lookbehind"},
        RejectCase{"(?<!a)b", "negative lookbehind"},
        RejectCase{"\\p{L}", "property escape"},
        RejectCase{"[\\P{L}]", "property escape in a class"},
        RejectCase{"[\\q{abc}]", "class string"},
        RejectCase{"(?i:a)", "modifier group"},
        RejectCase{"(?:(?<x>a))+", "capture in a repeated atom"},
        RejectCase{"(a*?)?", "optional group whose empty match comes first"},
        // Syntax errors with the "v" flag.
        RejectCase{"\\H", "identity escape of a letter"},
        RejectCase{"\\-", "identity escape of '-' outside a class"},
        RejectCase{"a{", "lone brace"},
        RejectCase{"}", "lone brace"},
        RejectCase{"]", "lone bracket"},
        RejectCase{"a**", "nothing to repeat"},
        RejectCase{"(?=a)*", "quantified lookahead"},
        RejectCase{"^*", "quantified assertion"},
        RejectCase{"a{3,2}", "quantifier out of order"},
        RejectCase{"[z-a]", "range out of order"},
        RejectCase{"[a-]", "unescaped '-' in a class"},
        RejectCase{"[(]", "unescaped '(' in a class"},
        RejectCase{"[a&&&b]", "triple ampersand"},
        RejectCase{"[a-z&&b]", "range in an intersection"},
        RejectCase{"[a&&b--c]", "mixed set operators"},
        RejectCase{"[!!]", "reserved double punctuator"},
        RejectCase{"\\1", "reference to a missing group"},
        RejectCase{"\\k<x>(?<y>a)", "reference to an unknown name"},
        RejectCase{"(?<x>a)(?<x>b)", "duplicate name"},
        RejectCase{"(?<1x>a)", "invalid name"},
        RejectCase{"\\u{110000}", "code point out of range"},
        RejectCase{"\\x4", "short hex escape"},
        RejectCase{"\\c1", "control escape without a letter"},
        RejectCase{"\\01", "octal escape"},
        RejectCase{"(?x)", "unknown group"},
        RejectCase{"(a", "unterminated group"},
        RejectCase{"a)", "unmatched parenthesis"},
        RejectCase{"[a", "unterminated class"},
        RejectCase{"a\\", "trailing backslash"}));

TEST(RegexMatch, NulIsAnOrdinaryCharacter) {
  auto regex = CompiledRegex::compile("^a\\0b[\\0]$", false);
  ASSERT_TRUE(regex.has_value());
  EXPECT_TRUE(regex->match(std::string("a\0b\0", 4)).has_value());
  EXPECT_FALSE(regex->match("a").has_value());
}

TEST(RegexLimits, RefusesNestingAndLengthThatWouldExhaustTheStack) {
  EXPECT_TRUE(CompiledRegex::compile(std::string(32, '(') + std::string(32, ')'), false));
  EXPECT_FALSE(CompiledRegex::compile(std::string(33, '(') + std::string(33, ')'), false));
  EXPECT_FALSE(CompiledRegex::compile(std::string(40, '[') + std::string(40, ']'), false));
  EXPECT_TRUE(CompiledRegex::compile(std::string(4096, 'a'), false));
  EXPECT_FALSE(CompiledRegex::compile(std::string(4097, 'a'), false));
  EXPECT_FALSE(CompiledRegex::compile("a{100001}", false));
}

TEST(RegexLimits, SubjectsBeyondTheBoundDoNotMatch) {
  auto regex = CompiledRegex::compile("^(.*)$", false);
  ASSERT_TRUE(regex.has_value());
  EXPECT_TRUE(regex->match(std::string(kMaxRegexSubjectLength, 'a')).has_value());
  EXPECT_FALSE(regex->match(std::string(kMaxRegexSubjectLength + 1, 'a')).has_value());
}

}  // namespace
}  // namespace tavrin::urlpattern
