#include "standards/glob/glob.h"

#if __has_include(<fnmatch.h>)
#include <fnmatch.h>
#define TAVRIN_HAS_FNMATCH 1
#endif

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tavrin::glob {
namespace {

struct MatchCase {
  const char* pattern;
  std::string subject;
  bool matches;
};

// Readable test names in ctest: bytes outside printable ASCII as \xNN.
std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "'" << escaped(c.pattern) << "' vs '" << escaped(c.subject) << "'";
}

class GlobMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(GlobMatch, MatchesWholeSubject) {
  const MatchCase& c = GetParam();
  auto glob = Glob::compile(c.pattern);
  ASSERT_TRUE(glob.has_value()) << glob.error().message();
  EXPECT_EQ(glob->matches(c.subject), c.matches)
      << "pattern '" << c.pattern << "' subject '" << c.subject << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Basics, GlobMatch,
    testing::Values(
        MatchCase{"", "", true}, MatchCase{"", "a", false},
        MatchCase{"abc", "abc", true}, MatchCase{"abc", "abcd", false},
        MatchCase{"abc", "xabc", false}, MatchCase{"abc", "ABC", false},
        MatchCase{"*", "", true}, MatchCase{"*", "a/b/c", true},
        MatchCase{"a*", "a", true}, MatchCase{"*c", "abc", true},
        MatchCase{"*c", "abcd", false}, MatchCase{"a*b*c", "a--b--b--c", true},
        MatchCase{"a*b*c", "a--c--b", false}, MatchCase{"**", "xyz", true},
        MatchCase{"?", "", false}, MatchCase{"?", "/", true},
        MatchCase{"??", "a", false}, MatchCase{"a?c", "abc", true},
        // One "?" per byte: "é" is two bytes in UTF-8.
        MatchCase{"?", "\xc3\xa9", false}, MatchCase{"??", "\xc3\xa9", true},
        MatchCase{".*", ".hidden", true}, MatchCase{"*", ".hidden", true},
        MatchCase{"[abc]", "b", true}, MatchCase{"[abc]", "d", false},
        MatchCase{"[a-z]x", "qx", true}, MatchCase{"[a-z]", "Q", false},
        MatchCase{"[!a-z]", "Q", true}, MatchCase{"[!a-z]", "q", false},
        MatchCase{"[^a-z]", "/", true}, MatchCase{"[^a-z]", "", false},
        MatchCase{"[]]", "]", true}, MatchCase{"[]a]", "a", true},
        MatchCase{"[!]]", "]", false}, MatchCase{"[!]]", "x", true},
        MatchCase{"[a-]", "-", true}, MatchCase{"[-a]", "-", true},
        MatchCase{"[a-c-e]", "-", true}, MatchCase{"[a-c-e]", "d", false},
        MatchCase{"[\\]]", "]", true}, MatchCase{"[\\!a]", "!", true},
        MatchCase{"[\\x00]", std::string(1, '\0'), false},
        MatchCase{"[\x01-\xff]", "\x80", true},
        MatchCase{"[!a]", std::string(1, '\0'), true},
        MatchCase{"\\*", "*", true}, MatchCase{"\\*", "a", false},
        MatchCase{"\\?", "?", true}, MatchCase{"\\[a]", "[a]", true},
        MatchCase{"\\a", "a", true}, MatchCase{"a]", "a]", true},
        MatchCase{"a\\\\", "a\\", true}));

constexpr const char* kScope = "https://workspace.example.com/api/mail/connect/*";

INSTANTIATE_TEST_SUITE_P(
    UrlScopes, GlobMatch,
    testing::Values(
        MatchCase{kScope, "https://workspace.example.com/api/mail/connect/", true},
        MatchCase{kScope, "https://workspace.example.com/api/mail/connect/start", true},
        MatchCase{kScope, "https://workspace.example.com/api/mail/connect/start?code=1&state=x", true},
        MatchCase{kScope, "https://workspace.example.com/api/mail/connect/start#done", true},
        MatchCase{kScope, "https://workspace.example.com/api/mail/connect/a/b/c", true},
        MatchCase{kScope, "HTTPS://WORKSPACE.EXAMPLE.COM/api/mail/connect/start", false},
        MatchCase{kScope, "HTTPS://workspace.example.com/api/mail/connect/start", false},
        MatchCase{kScope, "https://workspace.example.com:443/api/mail/connect/start", false},
        MatchCase{kScope, "https://workspace.example.com/api/mail/connect", false},
        MatchCase{kScope, "https://workspace.example.com/api/mail/connectx/", false},
        MatchCase{kScope, "https://workspace.example.com.evil.test/api/mail/connect/", false},
        MatchCase{kScope, "http://workspace.example.com/api/mail/connect/", false},
        MatchCase{"https://*.example.com/*", "https://evil.test/?.example.com/", true},
        MatchCase{"main-*", "main-window", true},
        MatchCase{"main-*", "main", false}));

struct ErrorCase {
  const char* pattern;
  GlobError::Kind kind;
  std::size_t offset;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << "'" << escaped(c.pattern) << "'"; }

class GlobCompileError : public testing::TestWithParam<ErrorCase> {};

TEST_P(GlobCompileError, IsRejectedWithKindAndOffset) {
  const ErrorCase& c = GetParam();
  auto glob = Glob::compile(c.pattern);
  ASSERT_FALSE(glob.has_value()) << c.pattern;
  EXPECT_EQ(glob.error().kind, c.kind) << glob.error().message();
  EXPECT_EQ(glob.error().offset, c.offset) << glob.error().message();
}

using K = GlobError::Kind;
INSTANTIATE_TEST_SUITE_P(
    Malformed, GlobCompileError,
    testing::Values(ErrorCase{"[", K::kUnclosedSet, 0}, ErrorCase{"ab[cd", K::kUnclosedSet, 2},
                    ErrorCase{"[!", K::kUnclosedSet, 0}, ErrorCase{"[a-", K::kUnclosedSet, 0},
                    ErrorCase{"x[\\]", K::kUnclosedSet, 1}, ErrorCase{"[]", K::kEmptySet, 0},
                    ErrorCase{"a[]b", K::kEmptySet, 1}, ErrorCase{"[!]", K::kEmptySet, 0},
                    ErrorCase{"[^]", K::kEmptySet, 0}, ErrorCase{"[z-a]", K::kReversedRange, 1},
                    ErrorCase{"[ab-a]", K::kReversedRange, 2}, ErrorCase{"\\", K::kTrailingEscape, 0},
                    ErrorCase{"abc\\", K::kTrailingEscape, 3},
                    ErrorCase{"[a\\", K::kTrailingEscape, 2}));

TEST(GlobError, MessagesNameTheProblemAndOffset) {
  EXPECT_EQ(Glob::compile("ab[cd").error().message(), "unclosed '[' at offset 2");
  EXPECT_EQ(Glob::compile("[]").error().message(), "empty set '[]' at offset 0");
  EXPECT_EQ(Glob::compile("[z-a]").error().message(), "reversed range in set at offset 1");
  EXPECT_EQ(Glob::compile("a\\").error().message(), "trailing '\\' at offset 1");
}

// A backtracking matcher would take exponential time here; the test simply
// finishing (ctest has a timeout) is the check.
TEST(GlobMatch, ManyStarsAgainstLongRunStaysTractable) {
  auto glob = Glob::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob.has_value());
  const std::string run(20000, 'a');
  EXPECT_FALSE(glob->matches(run));
  EXPECT_TRUE(glob->matches(run + "b"));
}

#ifdef TAVRIN_HAS_FNMATCH
// Differential check against the C library's fnmatch (no flags: "*" spans
// "/", a leading "." is ordinary, "\" escapes) on random short patterns
// over an alphabet that exercises every construct. fnmatch accepts some
// patterns we reject (it reads an unclosed "[" literally), so only patterns
// that compile are compared.
TEST(GlobMatch, AgreesWithFnmatchOnRandomPatterns) {
  std::mt19937 rng(20260101);
  constexpr std::string_view kPatternBytes = "ab/.*?[]!-\\";
  constexpr std::string_view kSubjectBytes = "ab/.-]!";
  auto pick = [&](std::string_view from, int max_len) {
    std::string out(std::uniform_int_distribution<int>(0, max_len)(rng), ' ');
    for (char& c : out) c = from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    return out;
  };
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string pattern = pick(kPatternBytes, 8);
    auto glob = Glob::compile(pattern);
    if (!glob) continue;
    for (int k = 0; k < 4; ++k) {
      const std::string subject = pick(kSubjectBytes, 8);
      const bool expected = fnmatch(pattern.c_str(), subject.c_str(), 0) == 0;
      ASSERT_EQ(glob->matches(subject), expected)
          << "pattern '" << pattern << "' subject '" << subject << "'";
      ++compared;
    }
  }
  EXPECT_GT(compared, 10000);
}
#endif  // the Windows C library has no fnmatch

}  // namespace
}  // namespace tavrin::glob
