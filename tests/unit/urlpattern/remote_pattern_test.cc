// The shell's remote URL patterns: an origin, with or without a path, admits
// that origin and nothing else.
#include "urlpattern/remote_pattern.h"

#include <gtest/gtest.h>

namespace tavrin::urlpattern {
namespace {

struct RemoteCase {
  const char* url;
  bool allowed;
};

void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.url; }

class RemoteOriginPatternTest : public testing::TestWithParam<RemoteCase> {};

TEST_P(RemoteOriginPatternTest, AdmitsExactlyTheOrigin) {
  for (const char* written : {"https://workspace.example.com", "https://workspace.example.com/",
                              "https://workspace.example.com/*", "https://workspace.example.com/?#"}) {
    auto pattern = compile_remote_pattern(written);
    ASSERT_TRUE(pattern) << written << ": " << pattern.error().reason;
    EXPECT_EQ(pattern->test(GetParam().url), GetParam().allowed) << "pattern " << written;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, RemoteOriginPatternTest,
    testing::Values(
        RemoteCase{"https://workspace.example.com", true},
        RemoteCase{"https://workspace.example.com/", true},
        RemoteCase{"https://workspace.example.com/app/deep/path.html", true},
        RemoteCase{"https://workspace.example.com/?q=1&r=2", true},
        RemoteCase{"https://workspace.example.com/a/b?q#fragment", true},
        RemoteCase{"https://workspace.example.com:443/a", true},
        RemoteCase{"HTTPS://WORKSPACE.EXAMPLE.COM/A", true},
        RemoteCase{"https://user:secret@workspace.example.com/", true},
        RemoteCase{"http://workspace.example.com/", false},
        RemoteCase{"wss://workspace.example.com/", false},
        RemoteCase{"https://workspace.example.com:8443/", false},
        RemoteCase{"https://sub.workspace.example.com/", false},
        RemoteCase{"https://example.com/", false},
        RemoteCase{"https://workspace.example.com.evil.test/", false},
        RemoteCase{"https://workspaceXexample.com/", false},
        RemoteCase{"https://evil.test/https://workspace.example.com/", false},
        RemoteCase{"https://workspace.example.com@evil.test/", false},
        RemoteCase{"https://evil.test/?u=https://workspace.example.com", false},
        RemoteCase{"https://evil.test/#https://workspace.example.com", false},
        RemoteCase{"file:///workspace.example.com/", false},
        RemoteCase{"not a url", false}));

TEST(RemotePatternTest, AnExplicitPathStillRestrictsThePath) {
  auto pattern = compile_remote_pattern("https://workspace.example.com/app/*");
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->test("https://workspace.example.com/app/x?q#h"));
  EXPECT_FALSE(pattern->test("https://workspace.example.com/other"));
  EXPECT_EQ(pattern->search(), "*");
  EXPECT_EQ(pattern->hash(), "*");
}

TEST(RemotePatternTest, AnExplicitSearchStaysButTheHashWidens) {
  auto pattern = compile_remote_pattern("https://workspace.example.com/?view=1");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->pathname(), "*");
  EXPECT_EQ(pattern->search(), "view=1");
  EXPECT_EQ(pattern->hash(), "*");
  EXPECT_TRUE(pattern->test("https://workspace.example.com/any?view=1#x"));
  EXPECT_FALSE(pattern->test("https://workspace.example.com/any?view=2"));
}

TEST(RemotePatternTest, PortsAndWildcardHostsAreKeptAsWritten) {
  auto local = compile_remote_pattern("http://127.0.0.1:8080");
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->test("http://127.0.0.1:8080/x"));
  EXPECT_FALSE(local->test("http://127.0.0.1/x"));
  auto subdomains = compile_remote_pattern("https://*.example.com");
  ASSERT_TRUE(subdomains);
  EXPECT_TRUE(subdomains->test("https://a.example.com/x"));
  EXPECT_FALSE(subdomains->test("https://example.com/x"));
}

TEST(RemotePatternTest, RefusesPatternsWithoutAProtocolOrThatDoNotCompile) {
  EXPECT_FALSE(compile_remote_pattern("/app/*"));
  EXPECT_FALSE(compile_remote_pattern("workspace.example.com"));
  EXPECT_FALSE(compile_remote_pattern("https://exa mple.com"));
  EXPECT_FALSE(compile_remote_pattern("https://example.com/:a/:a"));
}

}  // namespace
}  // namespace tavrin::urlpattern
