// Components that are fixed text, optionally ending in "*", match without
// std::regex. The shortcut must give exactly what the regular expression
// gives, and lets such components match inputs of any length.
#include <string>

#include <gtest/gtest.h>

#include "standards/urlpattern/canonicalize.h"
#include "standards/urlpattern/component.h"

namespace tavrin::urlpattern {
namespace {

std::string describe(const std::optional<MatchGroups>& groups) {
  if (!groups) return "no match";
  std::string out = "match";
  for (const auto& [name, value] : *groups) out += " " + name + "=" + value.value_or("~");
  return out;
}

TEST(ComponentShortcut, AgreesWithTheRegularExpression) {
  const char* patterns[] = {"/app/*", "/app*", "/app/", "*", "", "/a.b", "{/x}*", "/app/:id", "/*/*"};
  const std::string subjects[] = {"",      "/",        "/app",     "/app/",    "/app/x/y?",
                                  "/APP/x", "/a.b",    "/aXb",     "/appx",    "/app/\n",
                                  "/app/\xC3\xA9",     "/x/x"};
  for (const bool ignore_case : {false, true}) {
    ParseOptions options = pathname_options();
    options.ignore_case = ignore_case;
    for (const char* pattern : patterns) {
      auto component = Component::compile(pattern, canonicalize_pathname, options);
      ASSERT_TRUE(component.has_value()) << pattern << ": " << component.error().reason;
      for (const std::string& subject : subjects) {
        EXPECT_EQ(describe(component->match(subject)), describe(component->match_with_regex(subject)))
            << "pattern '" << pattern << "' subject '" << subject << "' ignore case "
            << ignore_case;
      }
    }
  }
}

TEST(ComponentShortcut, MatchesLongInputsTheRegularExpressionMayNot) {
  const std::string long_path = "/app/" + std::string(100000, 'a');
  auto wildcard = Component::compile("/app/*", canonicalize_pathname, pathname_options());
  ASSERT_TRUE(wildcard.has_value());
  const auto groups = wildcard->match(long_path);
  ASSERT_TRUE(groups.has_value());
  EXPECT_EQ((*groups)[0].second->size(), 100000u);

  // A named segment needs std::regex, which does not take inputs this long.
  auto segment = Component::compile("/app/:page", canonicalize_pathname, pathname_options());
  ASSERT_TRUE(segment.has_value());
  EXPECT_FALSE(segment->match(long_path).has_value());
  EXPECT_TRUE(segment->match("/app/" + std::string(1000, 'a')).has_value());
}

// Repeated wildcards reach std::regex flattened. On short subjects the
// standard's own expression still runs; both must agree exactly.
TEST(ComponentFlattening, MatchesLikeTheStandardsExpression) {
  const std::pair<const char*, ParseOptions> patterns[] = {
      {"**", default_options()},       {"*+", default_options()},
      {"*+x", default_options()},      {":a+", hostname_options()},
      {":a*", hostname_options()},     {":a+:b", hostname_options()},
      {":a*.:b+.c", hostname_options()}, {"/*+", pathname_options()},
      {"{/*}*", pathname_options()},   {"{-*-}+", pathname_options()},
      {"/*+/x", pathname_options()},   {":a+", default_options()}};
  const std::string subjects[] = {"", "x", "abc", "a.b", "a.b.c", "/a/x", "/-a-/x", "-a-", "ab.c"};
  for (const auto& [pattern, options] : patterns) {
    auto component = Component::compile(pattern, [](std::string_view text) {
      return std::expected<std::string, PatternError>(std::string(text));
    }, options);
    ASSERT_TRUE(component.has_value()) << pattern << ": " << component.error().reason;
    ASSERT_NE(component->regexp_source(), component->std_regex_source());
    auto standard = CompiledRegex::compile(component->regexp_source(), false);
    ASSERT_TRUE(standard.has_value()) << pattern;
    for (const std::string& subject : subjects) {
      std::string expected = "no match";
      if (auto captures = standard->match(subject)) {
        expected = "match";
        for (const auto& capture : *captures) expected += " " + capture.value_or("~");
      }
      std::string actual = "no match";
      if (auto groups = component->match(subject)) {
        actual = "match";
        for (const auto& [name, value] : *groups) actual += " " + value.value_or("~");
      }
      EXPECT_EQ(actual, expected) << "pattern '" << pattern << "' subject '" << subject << "'";
    }
  }
}

TEST(ComponentFlattening, RepeatedWildcardsFailLongInputsWithoutExponentialBacktracking) {
  const std::string label(200, 'a');
  auto host = Component::compile(":sub+.example.com", canonicalize_hostname_callback,
                                 hostname_options());
  ASSERT_TRUE(host.has_value());
  EXPECT_FALSE(host->match(label + ".evil.test").has_value());
  EXPECT_TRUE(host->match(label + ".example.com").has_value());
  auto twice = Component::compile("**;", canonicalize_hostname_callback, hostname_options());
  ASSERT_TRUE(twice.has_value());
  EXPECT_FALSE(twice->match(label).has_value());
}

TEST(ComponentSpecialScheme, TellsByMatchingTheSchemeNames) {
  for (const auto& [pattern, special] : std::initializer_list<std::pair<const char*, bool>>{
           {"https", true}, {"http{s}?", true}, {"*", true}, {"(ws|wss)", true},
           {"foo", false}, {"(f.*)", true}, {"data", false}}) {
    auto protocol = Component::compile(pattern, canonicalize_protocol, default_options());
    ASSERT_TRUE(protocol.has_value()) << pattern;
    EXPECT_EQ(matches_special_scheme(*protocol), special) << pattern;
  }
}

}  // namespace
}  // namespace tavrin::urlpattern
