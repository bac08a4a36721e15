// Tokenizing, parsing and regenerating component pattern strings, with
// encoding callbacks that need no URL parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "urlpattern/component.h"
#include "urlpattern/pattern_generator.h"
#include "urlpattern/pattern_parser.h"
#include "urlpattern/tokenizer.h"

namespace tavrin::urlpattern {
namespace {

using T = TokenType;

std::expected<std::string, PatternError> identity(std::string_view text) { return std::string(text); }

std::vector<std::pair<TokenType, std::string>> types_and_values(const std::vector<Token>& tokens) {
  std::vector<std::pair<TokenType, std::string>> out;
  for (const Token& token : tokens) out.emplace_back(token.type, token.value);
  return out;
}

TEST(TokenizerTest, SplitsEveryKindOfToken) {
  auto tokens = tokenize("/:id(\\d+)?{a}*\\:+", TokenizePolicy::kStrict);
  ASSERT_TRUE(tokens) << tokens.error().reason;
  const std::vector<std::pair<TokenType, std::string>> expected = {
      {T::kChar, "/"},   {T::kName, "id"},          {T::kRegexp, "\\d+"}, {T::kOtherModifier, "?"},
      {T::kOpen, "{"},   {T::kChar, "a"},           {T::kClose, "}"},     {T::kAsterisk, "*"},
      {T::kEscapedChar, ":"}, {T::kOtherModifier, "+"}, {T::kEnd, ""}};
  EXPECT_EQ(types_and_values(*tokens), expected);
  EXPECT_EQ(tokens->back().index, 17u);
}

TEST(TokenizerTest, NamesFollowIdentifierRulesInUnicode) {
  auto tokens = tokenize(":café.:$x_1\xE2\x80\x8D-", TokenizePolicy::kStrict);
  ASSERT_TRUE(tokens);
  EXPECT_EQ((*tokens)[0].value, "café");
  EXPECT_EQ((*tokens)[1].value, ".");
  EXPECT_EQ((*tokens)[2].value, "$x_1\xE2\x80\x8D");  // zero-width joiner continues a name
  EXPECT_EQ((*tokens)[3].value, "-");
}

TEST(TokenizerTest, TokenIndicesAreByteOffsets) {
  auto tokens = tokenize("é:a", TokenizePolicy::kStrict);
  ASSERT_TRUE(tokens);
  EXPECT_EQ((*tokens)[0].index, 0u);
  EXPECT_EQ((*tokens)[1].index, 2u);
  EXPECT_EQ((*tokens)[2].index, 4u);
}

TEST(TokenizerTest, StrictPolicyRefusesWhatLenientMarksInvalid) {
  const char* malformed[] = {":",      ":-",  "(",     "(a",      "()",     "(?a)",
                             "(a(b))", "\\",  "(é)",   "(a\\é)",  "((?:a)", "(a\\"};
  for (const char* input : malformed) {
    EXPECT_FALSE(tokenize(input, TokenizePolicy::kStrict)) << input;
    auto lenient = tokenize(input, TokenizePolicy::kLenient);
    ASSERT_TRUE(lenient) << input;
    bool has_invalid = false;
    for (const Token& token : *lenient) has_invalid = has_invalid || token.type == T::kInvalidChar;
    EXPECT_TRUE(has_invalid) << input;
  }
  auto nested = tokenize("((?:a)b)", TokenizePolicy::kStrict);
  ASSERT_TRUE(nested);
  EXPECT_EQ((*nested)[0].value, "(?:a)b");
}

std::vector<Part> parse(std::string_view input, const PatternOptions& options = kPathnameOptions) {
  auto parts = parse_pattern_string(input, options, identity);
  EXPECT_TRUE(parts) << input << ": " << (parts ? "" : parts.error().reason);
  return parts ? *parts : std::vector<Part>{};
}

TEST(PatternParserTest, BuildsPartsWithPrefixesSuffixesAndModifiers) {
  const std::vector<Part> expected = {
      {PartType::kFixedText, "/books", PartModifier::kNone, "", "", ""},
      {PartType::kSegmentWildcard, "", PartModifier::kOptional, "id", "/", ""},
      {PartType::kRegexp, "\\d+", PartModifier::kNone, "0", "", ""},
      {PartType::kFullWildcard, "", PartModifier::kOneOrMore, "1", "-", "."},
      {PartType::kFixedText, "x", PartModifier::kZeroOrMore, "", "", ""},
  };
  EXPECT_EQ(parse("/books/:id?(\\d+){-*.}+{x}*"), expected);
}

TEST(PatternParserTest, OnlyThePrefixCodePointBindsToAGroup) {
  // In a path "/" is the automatic prefix; other text stays fixed text.
  EXPECT_EQ(parse("a:x")[0].value, "a");
  EXPECT_EQ(parse("a:x")[1].prefix, "");
  EXPECT_EQ(parse("/:x")[0].prefix, "/");
  // Hostnames have no automatic prefix.
  EXPECT_EQ(parse(".:x", kHostnameOptions)[0].type, PartType::kFixedText);
}

TEST(PatternParserTest, RegexpsEqualToWildcardsBecomeWildcards) {
  EXPECT_EQ(parse("(.*)")[0].type, PartType::kFullWildcard);
  EXPECT_EQ(parse("([^\\/]+?)")[0].type, PartType::kSegmentWildcard);
  EXPECT_EQ(parse("([^\\/]+?)", kHostnameOptions)[0].type, PartType::kRegexp);
}

TEST(PatternParserTest, FixedTextMergesAcrossPlainGroupsAndEscapes) {
  const auto parts = parse("/a{bc}\\:d");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].value, "/abc:d");
}

TEST(PatternParserTest, RefusesMalformedPatterns) {
  const char* malformed[] = {":a:a", "(a)(b):0", "{", "{a", "}", "?", "/+", "{:a{b}}", "{:a}{", "*{"};
  for (const char* input : malformed) {
    EXPECT_FALSE(parse_pattern_string(input, kPathnameOptions, identity)) << input;
  }
}

TEST(PatternParserTest, EncodingFailuresPropagate) {
  const EncodingCallback refuse_x = [](std::string_view text) -> std::expected<std::string, PatternError> {
    if (text.find('x') != std::string_view::npos) return std::unexpected(PatternError{"no x"});
    return std::string(text);
  };
  for (const char* input : {"/x", "{x}?", "{x:a}", "{:a x}", "x:a"}) {
    auto parts = parse_pattern_string(input, kPathnameOptions, refuse_x);
    ASSERT_FALSE(parts) << input;
    EXPECT_EQ(parts.error().reason, "no x");
  }
}

struct GenerationCase {
  const char* pattern;
  const char* regular_expression;
  const char* pattern_string;
};

void PrintTo(const GenerationCase& c, std::ostream* os) { *os << c.pattern; }

class GenerationTest : public testing::TestWithParam<GenerationCase> {};

TEST_P(GenerationTest, WritesRegularExpressionAndNormalisedPattern) {
  const auto parts = parse(GetParam().pattern);
  const auto generated = generate_regular_expression_and_name_list(parts, kPathnameOptions);
  EXPECT_EQ(generated.regular_expression, GetParam().regular_expression);
  EXPECT_EQ(generate_pattern_string(parts, kPathnameOptions), GetParam().pattern_string);
  // The normalised pattern means the same: it regenerates the same expression.
  const auto reparsed = parse(generate_pattern_string(parts, kPathnameOptions));
  EXPECT_EQ(generate_regular_expression_and_name_list(reparsed, kPathnameOptions).regular_expression,
            GetParam().regular_expression);
}

INSTANTIATE_TEST_SUITE_P(
    PathnameOptions, GenerationTest,
    testing::Values(
        GenerationCase{"/a.b", "^\\/a\\.b$", "/a.b"},
        GenerationCase{"/:id", "^(?:\\/([^\\/]+?))$", "/:id"},
        GenerationCase{"/:id?", "^(?:\\/([^\\/]+?))?$", "/:id?"},
        GenerationCase{"/:id+", "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", "/:id+"},
        GenerationCase{"/:id*", "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", "/:id*"},
        GenerationCase{"(\\d+)*", "^((?:\\d+)*)$", "(\\d+)*"},
        GenerationCase{"/*", "^(?:\\/(.*))$", "/*"},
        GenerationCase{"{a:x.b}?", "^(?:a([^\\/]+?)\\.b)?$", "{a:x.b}?"},
        GenerationCase{"{:a}b", "^([^\\/]+?)b$", "{:a}b"},
        GenerationCase{"{:a}{(\\d)}", "^([^\\/]+?)(\\d)$", "{:a}(\\d)"},
        GenerationCase{"/{/:a}", "^\\/(?:\\/([^\\/]+?))$", "//:a"},
        GenerationCase{"/{:a}", "^\\/([^\\/]+?)$", "/{:a}"},
        GenerationCase{"{x}?y", "^(?:x)?y$", "{x}?y"},
        GenerationCase{"\\(\\*\\)", "^\\(\\*\\)$", "\\(\\*\\)"}));

TEST(ComponentTest, ALoneWildcardMatchesLikeItsExpression) {
  // "*" skips the regular expression; it must still behave as "^(.*)$".
  for (const char* pattern : {"*", "(.*)", "{*}"}) {
    auto component = Component::compile(pattern, identity, kDefaultOptions);
    ASSERT_TRUE(component) << pattern;
    EXPECT_EQ(component->regular_expression(), "^(.*)$");
    for (const char* input : {"", "abc", "a/b?c#d"}) {
      const auto groups = component->exec(input);
      ASSERT_TRUE(groups) << input;
      EXPECT_EQ(*groups, (NamedGroups{{"0", input}}));
      EXPECT_TRUE(component->matches(input));
    }
    EXPECT_FALSE(component->matches("a\nb"));
    EXPECT_FALSE(component->exec("a\rb"));
  }
}

TEST(ComponentTest, GroupValuesLineUpWithNamesByCaptureNumber) {
  auto component = Component::compile("/:a((?<inner>x))/:b", identity, kPathnameOptions);
  ASSERT_TRUE(component);
  const auto groups = component->exec("/x/y");
  ASSERT_TRUE(groups);
  // Capture 2 belongs to the inner named group, so "b" reads it: the names
  // go by capture number, not by the group that declared them.
  EXPECT_EQ(*groups, (NamedGroups{{"a", "x"}, {"b", "x"}}));
}

}  // namespace
}  // namespace tavrin::urlpattern
