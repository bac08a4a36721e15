// Components that are fixed text, optionally ending in "*", match without
// std::regex. The shortcut must give exactly what the regular expression
// gives, and lets such components match inputs of any length.
#include <string>

#include <gtest/gtest.h>

#include "urlpattern/canonicalize.h"
#include "urlpattern/component.h"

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
