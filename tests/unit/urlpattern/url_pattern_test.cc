// The public API beyond what the conformance table covers: error values,
// results, options and the matching bound.
#include "standards/urlpattern/url_pattern.h"

#include <string>

#include <gtest/gtest.h>

#include "standards/url/url.h"

namespace tavrin::urlpattern {
namespace {

TEST(UrlPatternCompile, ErrorsNameTheComponentAndTheReason) {
  struct Case {
    const char* pattern;
    const char* reason_part;
  };
  for (const Case& c : {
           Case{"/app/*", "needs a base URL"},
           Case{"https://example.com/:id((?<=x)a)", "pathname: lookbehind assertions are not supported"},
           Case{"https://example.com/(\\p{L}+)", "pathname: Unicode property escapes are not supported"},
           Case{"https://example.com/:a/:a", "pathname: duplicate group name 'a'"},
           Case{"https://exa mple.com/", "hostname"},
           Case{"https://example.com:99999/", "port"},
           Case{"https://example.com/((a)", "pathname: invalid pattern syntax"},
       }) {
    auto pattern = compile(c.pattern);
    ASSERT_FALSE(pattern.has_value()) << c.pattern;
    EXPECT_NE(pattern.error().reason.find(c.reason_part), std::string::npos)
        << c.pattern << ": " << pattern.error().reason;
  }
}

TEST(UrlPatternExec, ReportsInputsAndGroupsPerComponent) {
  auto pattern = compile("/books/:id(\\d+){/:rest}*", "https://shop.example.com");
  ASSERT_TRUE(pattern.has_value()) << pattern.error().reason;
  EXPECT_TRUE(pattern->has_regexp_groups());

  // Components after the pathname are not taken from the base URL: they
  // match anything.
  EXPECT_EQ(pattern->search(), "*");
  auto result = pattern->exec("/books/42/a/b?x#y", "https://shop.example.com");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->inputs.size(), 2u);
  EXPECT_EQ(result->search.input, "x");
  EXPECT_FALSE(pattern->test("https://other.example.com/books/42"));

  result = pattern->exec("https://shop.example.com/books/42/a/b");
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->inputs.size(), 1u);
  EXPECT_EQ(std::get<std::string>(result->inputs[0]), "https://shop.example.com/books/42/a/b");
  EXPECT_EQ(result->protocol.input, "https");
  EXPECT_TRUE(result->protocol.groups.empty());
  EXPECT_EQ(result->pathname.input, "/books/42/a/b");
  const decltype(result->pathname.groups) groups{{"id", "42"}, {"rest", "a/b"}};
  EXPECT_EQ(result->pathname.groups, groups);

  result = pattern->exec("https://shop.example.com/books/7");
  ASSERT_TRUE(result.has_value());
  const decltype(result->pathname.groups) without_rest{{"id", "7"}, {"rest", std::nullopt}};
  EXPECT_EQ(result->pathname.groups, without_rest);
}

TEST(UrlPatternExec, DictionaryInputsAreCanonicalised) {
  UrlPatternInit init;
  init.hostname = "*.example.com";
  init.pathname = "/caf%C3%A9/:x";
  auto pattern = compile(init);
  ASSERT_TRUE(pattern.has_value()) << pattern.error().reason;

  UrlPatternInit input;
  input.protocol = "HTTPS:";
  input.hostname = "WWW.Example.com";
  input.pathname = "/café/./ok";
  auto result = pattern->exec(input);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->protocol.input, "https");
  EXPECT_EQ(result->hostname.input, "www.example.com");
  EXPECT_EQ(result->pathname.input, "/caf%C3%A9/ok");
  ASSERT_EQ(result->inputs.size(), 1u);
  EXPECT_EQ(std::get<UrlPatternInit>(result->inputs[0]), input);

  // A component that does not canonicalise is no match, not an error.
  input.hostname = "bad host";
  EXPECT_FALSE(pattern->test(input));
  input.hostname = "a.example.com";
  input.base_url = "not a url";
  EXPECT_FALSE(pattern->test(input));
}

TEST(UrlPatternOptions, IgnoreCaseCoversPathnameSearchAndHash) {
  // (A "?" right after ":page" would make the group optional.)
  auto sensitive = compile("https://example.com/Docs/:page/End?Q=1#Top");
  auto insensitive = compile("https://example.com/Docs/:page/End?Q=1#Top", {.ignore_case = true});
  ASSERT_TRUE(sensitive.has_value());
  ASSERT_TRUE(insensitive.has_value());
  const char* url = "https://EXAMPLE.com/docs/Intro/end?q=1#top";
  EXPECT_FALSE(sensitive->test(url));
  auto result = insensitive->exec(url);
  ASSERT_TRUE(result.has_value());
  // Groups keep the input's case.
  EXPECT_EQ(result->pathname.groups.at(0).second, "Intro");
}

TEST(UrlPatternMatch, UnparsableUrlsDoNotMatch) {
  auto pattern = compile("https://*");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_FALSE(pattern->test("https://exa mple.com/"));
  EXPECT_FALSE(pattern->test("/relative"));
  EXPECT_TRUE(pattern->test("/relative", "https://example.com/"));
  EXPECT_FALSE(pattern->test("/relative", "not a base"));
}

TEST(UrlPatternMatch, LongComponentsMatchOnlyWherePatternsNeedNoRegex) {
  auto pattern = compile("https://example.com/app/*");
  ASSERT_TRUE(pattern.has_value());
  const std::string long_query = std::string(50000, 'q');
  EXPECT_TRUE(pattern->test("https://example.com/app/x?" + long_query));
  EXPECT_TRUE(pattern->test("https://example.com/app/" + long_query));

  auto named = compile("https://example.com/app/:page");
  ASSERT_TRUE(named.has_value());
  EXPECT_TRUE(named->test("https://example.com/app/" + std::string(1000, 'p')));
  EXPECT_FALSE(named->test("https://example.com/app/" + long_query));
}

TEST(UrlPatternMatch, ParsedUrlsMatchLikeTheirText) {
  auto pattern = compile("https://*.example.com/:page");
  ASSERT_TRUE(pattern.has_value());
  for (const char* text : {"https://www.example.com/a", "https://example.com/a",
                           "https://www.example.com/a/b", "http://www.example.com/a"}) {
    auto url = url::parse(text);
    ASSERT_TRUE(url.has_value()) << text;
    EXPECT_EQ(pattern->test(*url), pattern->test(text)) << text;
  }
  auto result = pattern->exec(*url::parse("https://WWW.example.com/a"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(std::get<std::string>(result->inputs.at(0)), "https://www.example.com/a");
}

TEST(UrlPatternCopies, ShareCompiledStateAndStayValid) {
  std::optional<UrlPattern> copy;
  {
    auto pattern = compile("https://example.com/:x");
    ASSERT_TRUE(pattern.has_value());
    copy = *pattern;
  }
  EXPECT_TRUE(copy->test("https://example.com/a"));
  EXPECT_EQ(copy->pathname(), "/:x");
}

}  // namespace
}  // namespace tavrin::urlpattern
