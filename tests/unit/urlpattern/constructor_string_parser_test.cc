// Splitting constructor strings into components; the protocol check is a
// plain list here so that only the splitting is under test.
#include "urlpattern/constructor_string_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace tavrin::urlpattern {
namespace {

std::expected<bool, PatternError> special_by_name(std::string_view protocol) {
  if (protocol == "(") return std::unexpected(PatternError{"bad protocol"});
  for (const std::string_view scheme : {"http", "https", "http{s}?", "file"}) {
    if (protocol == scheme) return true;
  }
  return false;
}

using Components = std::array<std::optional<std::string>, 8>;

Components components_of(const UrlPatternInit& init) {
  return {init.protocol, init.username, init.password, init.hostname,
          init.port,     init.pathname, init.search,   init.hash};
}

// Expected components in order: protocol, username, password, hostname,
// port, pathname, search, hash.
struct SplitCase {
  const char* input;
  Components expected;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.input; }

class ConstructorStringTest : public testing::TestWithParam<SplitCase> {};

TEST_P(ConstructorStringTest, SplitsIntoComponents) {
  auto init = parse_constructor_string(GetParam().input, special_by_name);
  ASSERT_TRUE(init) << init.error().reason;
  EXPECT_EQ(components_of(*init), GetParam().expected);
  EXPECT_EQ(init->base_url, std::nullopt);
}

constexpr std::nullopt_t kAbsent = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConstructorStringTest,
    testing::Values(
        // Later components stay absent (wildcards); a hostname implies the default port.
        SplitCase{"https://example.com", {"https", kAbsent, kAbsent, "example.com", "", kAbsent, kAbsent, kAbsent}},
        SplitCase{"https://example.com/a?q#h", {"https", kAbsent, kAbsent, "example.com", "", "/a", "q", "h"}},
        // Skipped components in between become empty; the path of a special scheme "/".
        SplitCase{"https://example.com#h", {"https", kAbsent, kAbsent, "example.com", "", "/", "", "h"}},
        SplitCase{"https://u\\:p@h:8080/", {"https", "u", "p", "h", "8080", "/", kAbsent, kAbsent}},
        // ":p" and ":text" are named groups, not separators.
        SplitCase{"https://u:p@h", {"https", "u:p", kAbsent, "h", "", kAbsent, kAbsent, kAbsent}},
        SplitCase{"data:text/plain", {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, "data:text/plain", kAbsent, kAbsent}},
        SplitCase{"https://*:*", {"https", kAbsent, kAbsent, "*", "*", kAbsent, kAbsent, kAbsent}},
        SplitCase{"https://[::1]:80/", {"https", kAbsent, kAbsent, "[::1]", "80", "/", kAbsent, kAbsent}},
        // Separators inside groups, names and regexps do not split.
        SplitCase{"http{s}?://{a:b}.c/d", {"http{s}?", kAbsent, kAbsent, "{a:b}.c", "", "/d", kAbsent, kAbsent}},
        SplitCase{"https://:sub.example.com/:id?", {"https", kAbsent, kAbsent, ":sub.example.com", "", "/:id?", kAbsent, kAbsent}},
        SplitCase{"https://h/(a?b)", {"https", kAbsent, kAbsent, "h", "", "/(a?b)", kAbsent, kAbsent}},
        // An escaped "?" is a separator, as is a "?" that follows plain text.
        SplitCase{"https://h/a\\?b", {"https", kAbsent, kAbsent, "h", "", "/a", "b", kAbsent}},
        // Without "//" a non-special scheme has an opaque path and an empty host.
        SplitCase{"data\\:text/plain,x", {"data", kAbsent, kAbsent, "", "", "text/plain,x", kAbsent, kAbsent}},
        SplitCase{"mailto\\:me@example.com", {"mailto", kAbsent, kAbsent, "", "", "me@example.com", kAbsent, kAbsent}},
        // A special scheme reads an authority even without "//".
        SplitCase{"https:*.example.com/a", {"https", kAbsent, kAbsent, "*.example.com", "", "/a", kAbsent, kAbsent}},
        // No protocol: relative, starting wherever the text starts.
        SplitCase{"/a/b?q", {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, "/a/b", "q", kAbsent}},
        SplitCase{"?q#h", {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, "q", "h"}},
        SplitCase{"#h", {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, "h"}},
        SplitCase{"", {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, "", kAbsent, kAbsent}}));

TEST(ConstructorStringParserTest, ProtocolErrorsPropagate) {
  auto init = parse_constructor_string("(://x", special_by_name);
  // "(" starts a regexp token; an unterminated one is an invalid char in
  // lenient tokens, so the protocol text reaching the check is "(".
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().reason, "bad protocol");
}

}  // namespace
}  // namespace tavrin::urlpattern
