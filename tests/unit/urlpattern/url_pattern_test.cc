// The public URL pattern API: compiling, matching the three kinds of input,
// results and errors.
#include "urlpattern/url_pattern.h"

#include <gtest/gtest.h>

namespace tavrin::urlpattern {
namespace {

UrlPattern must_compile(std::string_view pattern, std::optional<std::string_view> base = std::nullopt,
                        UrlPatternOptions options = {}) {
  auto compiled = compile(pattern, base, options);
  EXPECT_TRUE(compiled) << pattern << ": " << (compiled ? "" : compiled.error().reason);
  return compiled ? *compiled : UrlPattern{};
}

TEST(UrlPatternTest, ExecReportsGroupsAndCanonicalInputs) {
  const UrlPattern pattern = must_compile("https://:tenant.example.com/books/:id(\\d+)/*");
  const auto result = pattern.exec("HTTPS://Acme.Example.com:443/books/42/chapters/7?x#y");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->hostname.input, "acme.example.com");
  EXPECT_EQ(result->hostname.group("tenant"), "acme");
  EXPECT_EQ(result->port.input, "");
  EXPECT_EQ(result->pathname.group("id"), "42");
  EXPECT_EQ(result->pathname.group("0"), "chapters/7");
  EXPECT_EQ(result->search.input, "x");
  EXPECT_EQ(result->hash.group("0"), "y");
  EXPECT_EQ(result->pathname.group("missing"), std::nullopt);
  ASSERT_EQ(result->inputs.size(), 1u);
  EXPECT_EQ(std::get<std::string>(result->inputs[0]), "HTTPS://Acme.Example.com:443/books/42/chapters/7?x#y");

  EXPECT_FALSE(pattern.test("https://acme.example.com/books/x/1"));
  EXPECT_FALSE(pattern.test("https://example.com/books/42/1"));
}

TEST(UrlPatternTest, RelativePatternsAndInputsResolveAgainstBaseUrls) {
  const UrlPattern pattern = must_compile("../admin/*", "https://forum.example/section/?page=2");
  EXPECT_EQ(pattern.protocol(), "https");
  EXPECT_EQ(pattern.hostname(), "forum.example");
  EXPECT_EQ(pattern.pathname(), "/admin/*");
  EXPECT_EQ(pattern.search(), "*");
  EXPECT_TRUE(pattern.test("update?id=1", "https://forum.example/admin/"));
  EXPECT_FALSE(pattern.test("update", "https://forum.example/section/admin/"));
  const auto result = pattern.exec("x", "https://forum.example/admin/");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->inputs.size(), 2u);
  EXPECT_FALSE(compile("/no/protocol"));
}

TEST(UrlPatternTest, ComponentInputIsCanonicalisedAndCompletedFromItsBase) {
  auto pattern = compile(UrlPatternInit{.hostname = "example.com", .pathname = "/caf%C3%A9/:x"});
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->protocol(), "*");
  UrlPatternInit input{.pathname = "/café/1", .base_url = "https://EXAMPLE.com/ignored"};
  const auto result = pattern->exec(input);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->pathname.input, "/caf%C3%A9/1");
  EXPECT_EQ(std::get<UrlPatternInit>(result->inputs[0]), input);
  // Input that cannot be canonicalised matches nothing.
  EXPECT_FALSE(pattern->test(UrlPatternInit{.hostname = "exa mple.com"}));
}

TEST(UrlPatternTest, ParsedUrlsMatchLikeTheirSerialisation) {
  const UrlPattern pattern = must_compile("https://example.com/a/*");
  auto url = url::parse("https://example.com/a/b?c");
  ASSERT_TRUE(url);
  EXPECT_TRUE(pattern.test(*url));
  const auto result = pattern.exec(*url);
  ASSERT_TRUE(result);
  EXPECT_EQ(std::get<std::string>(result->inputs[0]), "https://example.com/a/b?c");
  EXPECT_EQ(result->pathname.group("0"), "b");
}

TEST(UrlPatternTest, IgnoreCaseCoversPathSearchAndHashOnly) {
  auto pattern = compile(UrlPatternInit{.protocol = "https", .hostname = "Example.com", .pathname = "/Docs/*",
                                        .search = "Q", .hash = "H"},
                         {.ignore_case = true});
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->test("https://example.com/DOCS/x?q#h"));
  EXPECT_FALSE(pattern->test("https://example.com/DOCS/x?r#h"));
  const UrlPattern strict = must_compile("https://example.com/Docs/*");
  EXPECT_FALSE(strict.test("https://example.com/DOCS/x"));
}

TEST(UrlPatternTest, HasRegexpGroupsOnlyForCustomExpressions) {
  EXPECT_FALSE(must_compile("https://*.example.com/:a/*").has_regexp_groups());
  EXPECT_TRUE(must_compile("https://example.com/:a(\\d+)").has_regexp_groups());
  // An expression that is just a wildcard is that wildcard.
  EXPECT_FALSE(must_compile("https://example.com/(.*)").has_regexp_groups());
}

TEST(UrlPatternTest, ErrorsNameTheComponentAndTheReason) {
  struct Case {
    const char* pattern;
    const char* reason_contains;
  };
  const Case cases[] = {
      {"https://exa mple.com/", "hostname: invalid hostname"},
      {"https://example.com:99999/", "port: invalid port"},
      {"https://example.com/:a/:a", "pathname: duplicate group name"},
      {"https://example.com/:a((?<=x)y)", "lookbehind"},
      {"https://example.com/(\\m)", "pathname: invalid regular expression"},
      {"https://example.com/{a", "unterminated"},
      {"ht tp://example.com", "protocol"},
      {"https://example.com/\xFF", "not valid UTF-8"},
  };
  for (const Case& c : cases) {
    auto pattern = compile(c.pattern);
    ASSERT_FALSE(pattern) << c.pattern;
    EXPECT_NE(pattern.error().reason.find(c.reason_contains), std::string::npos)
        << c.pattern << ": " << pattern.error().reason;
  }
}

TEST(UrlPatternTest, InvalidUrlsMatchNothing) {
  const UrlPattern anything = must_compile("*://*");
  EXPECT_FALSE(anything.test("not a url"));
  EXPECT_FALSE(anything.test("x", "also not a url"));
  EXPECT_TRUE(anything.test("x", "https://example.com/"));
}

}  // namespace
}  // namespace tavrin::urlpattern
