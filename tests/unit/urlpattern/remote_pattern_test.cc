// The shell's remote URL patterns: a bare origin or "origin/*" admits every
// URL of exactly that scheme, host and port.
#include "standards/urlpattern/remote_pattern.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace tavrin::urlpattern {
namespace {

struct RemoteCase {
  const char* pattern;
  const char* url;
  bool matches;
};

void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.pattern << " vs " << c.url; }

class RemotePattern : public testing::TestWithParam<RemoteCase> {};

TEST_P(RemotePattern, Matches) {
  const RemoteCase& c = GetParam();
  auto pattern = compile_remote_pattern(c.pattern);
  ASSERT_TRUE(pattern.has_value()) << pattern.error().reason;
  EXPECT_EQ(pattern->test(c.url), c.matches);
}

// Every URL below is tried against both spellings of the origin pattern.
const RemoteCase kOriginCases[] = {
    {"", "https://workspace.example.com", true},
    {"", "https://workspace.example.com/", true},
    {"", "https://workspace.example.com/app/page.html?x=1&y=%20#section", true},
    {"", "https://workspace.example.com/?", true},
    {"", "https://workspace.example.com:443/deep/path/", true},
    {"", "https://WORKSPACE.Example.COM/x", true},
    {"", "https://user:secret@workspace.example.com/", true},
    {"", "https://workspace.example.com./", false},
    {"", "http://workspace.example.com/", false},
    {"", "wss://workspace.example.com/", false},
    {"", "https://workspace.example.com:8443/", false},
    {"", "https://evil.workspace.example.com/", false},
    {"", "https://workspace.example.com.evil.test/", false},
    {"", "https://workspaceXexample.com/", false},
    {"", "https://evil.test/https://workspace.example.com/", false},
    {"", "https://evil.test/?next=https://workspace.example.com/", false},
    {"", "https://evil.test/#https://workspace.example.com", false},
    {"", "https://workspace.example.com@evil.test/", false},
    {"", "not a url", false},
};

std::vector<RemoteCase> origin_cases() {
  std::vector<RemoteCase> cases;
  for (const char* origin : {"https://workspace.example.com", "https://workspace.example.com/",
                             "https://workspace.example.com/*"}) {
    for (RemoteCase c : kOriginCases) {
      c.pattern = origin;
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Origin, RemotePattern, testing::ValuesIn(origin_cases()));

INSTANTIATE_TEST_SUITE_P(
    Others, RemotePattern,
    testing::Values(
        RemoteCase{"https://workspace.example.com/app/*", "https://workspace.example.com/app/x?q#h", true},
        RemoteCase{"https://workspace.example.com/app/*", "https://workspace.example.com/app", false},
        RemoteCase{"https://workspace.example.com/app/*", "https://workspace.example.com/other", false},
        RemoteCase{"https://workspace.example.com:8443", "https://workspace.example.com:8443/x", true},
        RemoteCase{"https://workspace.example.com:8443", "https://workspace.example.com/x", false},
        RemoteCase{"http://localhost:8080", "http://localhost:8080/index.html", true},
        RemoteCase{"http://localhost:8080", "http://localhost/index.html", false},
        RemoteCase{"https://*.example.com", "https://a.b.example.com/x", true},
        RemoteCase{"https://*.example.com", "https://example.com/x", false},
        RemoteCase{"https://*.example.com", "https://a.example.com.evil.test/", false},
        // An explicit search or hash still has to match.
        RemoteCase{"https://workspace.example.com/?mode=app", "https://workspace.example.com/?mode=app", true},
        RemoteCase{"https://workspace.example.com/?mode=app", "https://workspace.example.com/x?mode=app", true},
        RemoteCase{"https://workspace.example.com/?mode=app", "https://workspace.example.com/", false}));

TEST(RemotePatternStrings, WidenOnlyWhatAnOriginLeavesOpen) {
  auto origin = compile_remote_pattern("https://workspace.example.com");
  ASSERT_TRUE(origin.has_value());
  EXPECT_EQ(origin->protocol(), "https");
  EXPECT_EQ(origin->hostname(), "workspace.example.com");
  EXPECT_EQ(origin->port(), "");
  EXPECT_EQ(origin->pathname(), "*");
  EXPECT_EQ(origin->search(), "*");
  EXPECT_EQ(origin->hash(), "*");

  auto narrow = compile_remote_pattern("https://workspace.example.com/app?x#y");
  ASSERT_TRUE(narrow.has_value());
  EXPECT_EQ(narrow->pathname(), "/app");
  EXPECT_EQ(narrow->search(), "x");
  EXPECT_EQ(narrow->hash(), "y");
}

TEST(RemotePatternErrors, AreReturnedAsValues) {
  for (const char* text : {"/app/*", "workspace.example.com", "https://exa mple.com",
                           "https://example.com/(?<=a)", "https://example.com:99999"}) {
    auto pattern = compile_remote_pattern(text);
    ASSERT_FALSE(pattern.has_value()) << text;
    EXPECT_FALSE(pattern.error().reason.empty()) << text;
  }
}

}  // namespace
}  // namespace tavrin::urlpattern
