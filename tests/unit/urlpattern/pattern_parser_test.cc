// Parsing pattern strings into parts, and generating the regular expression
// and the normalised pattern string from them.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "standards/urlpattern/pattern_generation.h"
#include "standards/urlpattern/pattern_parser.h"

namespace tavrin::urlpattern {
namespace {

// Fixed text passes through unchanged, so the tests see the parser alone.
std::expected<std::string, PatternError> identity(std::string_view text) {
  return std::string(text);
}

std::expected<std::string, PatternError> refuse_x(std::string_view text) {
  if (text.find('x') != std::string_view::npos) return std::unexpected(PatternError{"no x"});
  return std::string(text);
}

struct GenerationCase {
  const char* pattern;
  bool pathname;          // pathname options ("/" delimiter and prefix) or defaults
  const char* regexp;     // generated regular expression
  const char* names;      // group names, comma-separated
  const char* normalized; // generated pattern string
};

void PrintTo(const GenerationCase& c, std::ostream* os) { *os << c.pattern; }

class Generation : public testing::TestWithParam<GenerationCase> {};

TEST_P(Generation, RegexNamesAndPatternString) {
  const GenerationCase& c = GetParam();
  const ParseOptions options = c.pathname ? pathname_options() : default_options();
  auto parts = parse_pattern_string(c.pattern, options, identity);
  ASSERT_TRUE(parts.has_value()) << parts.error().reason;
  const GeneratedRegex regex = generate_regular_expression(*parts, options);
  EXPECT_EQ(regex.source, c.regexp);
  std::string names;
  for (const std::string& name : regex.names) names += (names.empty() ? "" : ",") + name;
  EXPECT_EQ(names, c.names);
  const std::string normalized = generate_pattern_string(*parts, options);
  EXPECT_EQ(normalized, c.normalized);
  // The normalised string means the same: it parses to the same parts.
  auto reparsed = parse_pattern_string(normalized, options, identity);
  ASSERT_TRUE(reparsed.has_value()) << reparsed.error().reason;
  EXPECT_EQ(*reparsed, *parts) << "normalised as '" << normalized << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Generation,
    testing::Values(
        GenerationCase{"/foo/bar", true, "^\\/foo\\/bar$", "", "/foo/bar"},
        GenerationCase{"/:id", true, "^(?:\\/([^\\/]+?))$", "id", "/:id"},
        GenerationCase{"/:id?", true, "^(?:\\/([^\\/]+?))?$", "id", "/:id?"},
        GenerationCase{"/:id+", true,
                       "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", "id", "/:id+"},
        GenerationCase{"/:id*", true,
                       "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", "id", "/:id*"},
        GenerationCase{"/*", true, "^(?:\\/(.*))$", "0", "/*"},
        GenerationCase{"/*/*", true, "^(?:\\/(.*))(?:\\/(.*))$", "0,1", "/*/*"},
        GenerationCase{"/(\\d+)", true, "^(?:\\/(\\d+))$", "0", "/(\\d+)"},
        GenerationCase{"/:n(\\d+).html", true, "^(?:\\/(\\d+))\\.html$", "n", "/:n(\\d+).html"},
        GenerationCase{"/{a}?b", true, "^\\/(?:a)?b$", "", "/{a}?b"},
        GenerationCase{"{/:x-}?", true, "^(?:\\/([^\\/]+?)-)?$", "x", "{/:x-}?"},
        GenerationCase{"/:a\\b", true, "^(?:\\/([^\\/]+?))b$", "a", "{/:a}b"},
        GenerationCase{"*", false, "^(.*)$", "0", "*"},
        GenerationCase{"*+", false, "^((?:.*)+)$", "0", "*+"},
        GenerationCase{":a:b", false, "^([^]+?)([^]+?)$", "a,b", ":a:b"},
        GenerationCase{"{a}+b", false, "^(?:a)+b$", "", "{a}+b"},
        GenerationCase{"{a}", false, "^a$", "", "a"},
        GenerationCase{"\\*\\:", false, "^\\*:$", "", "\\*\\:"}));

TEST(ParsePattern, RejectsDuplicateNamesAndStrayTokens) {
  for (const char* pattern : {"/:a/:a", "/(a)/(b)/:0", "/:a}", "/{:a", "/a??", "/{a}{b}x?"}) {
    auto parts = parse_pattern_string(pattern, pathname_options(), identity);
    EXPECT_FALSE(parts.has_value()) << pattern;
  }
}

TEST(ParsePattern, EncodingErrorsStopTheParse) {
  // Fixed text, prefixes and suffixes all pass through the callback.
  for (const char* pattern : {"/x", "{x:a}", "{:a-x}"}) {
    auto parts = parse_pattern_string(pattern, pathname_options(), refuse_x);
    ASSERT_FALSE(parts.has_value()) << pattern;
    EXPECT_EQ(parts.error().reason, "no x");
  }
}

}  // namespace
}  // namespace tavrin::urlpattern
