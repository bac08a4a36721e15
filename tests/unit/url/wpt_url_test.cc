// Conformance with the shared web-platform-tests case tables: URL parsing,
// host to-ASCII, percent-encoding, and the URL API's setters. Each table is one test that reports
// every failing case by its input and prints a pass count.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "tests/unit/url/icu_gate.h"
#include "standards/url/percent_encoding.h"
#include "standards/url/url.h"
#include "tests/unit/url/wpt_tables.h"

namespace tavrin::url {
namespace {

using nlohmann::json;
using testing::ExactBuffer;
using testing::load_wpt_table;
using testing::skipped_without_icu;
using testing::string_field;

// Cases known not to pass, by input, with the reason.
const std::map<std::string, std::string> kKnownUrlFailures = {};

// ICU before 74 (Debian 12 has 72) carries the UTS #46 mapping table of
// Unicode 15.0. Later tables map these code points differently: U+1E9E to
// U+00DF instead of "ss"; U+04C0, U+2183 and U+2F868 to their lower-case or
// unified forms instead of disallowing them; U+180E and U+206B are ignored
// instead of disallowed.
const std::map<std::string, std::string> kUnicode15IdnaFailures = {
    {"look\u180Eout.net", "U+180E is disallowed before Unicode 15.1"},
    {"look\u206Bout.net", "U+206B is disallowed before Unicode 15.1"},
    {"\u04C0.com", "U+04C0 is disallowed before Unicode 15.1"},
    {"\U0002F868.com", "U+2F868 is disallowed before Unicode 15.1"},
    {"\u2183.com", "U+2183 is disallowed before Unicode 15.1"},
    {"\u1E9E.com", "U+1E9E maps to \"ss\" before Unicode 15.1"},
    {"\u1E9E.foo.com", "U+1E9E maps to \"ss\" before Unicode 15.1"},
};

// The known to-ASCII failures for the ICU this test runs with.
std::map<std::string, std::string> known_to_ascii_failures() {
  UVersionInfo unicode;
  u_getUnicodeVersion(unicode);
  const bool before_15_1 = unicode[0] < 15 || (unicode[0] == 15 && unicode[1] < 1);
  return before_15_1 ? kUnicode15IdnaFailures : std::map<std::string, std::string>{};
}

std::string json_text(std::string_view s) { return json(std::string(s)).dump(); }

// "<table>: P/T passed", and how many cases had no ICU to run with.
void report(const char* table, int passed, int total, int skipped) {
  std::printf("%s: %d/%d passed", table, passed, total);
  if (skipped > 0) std::printf(", %d skipped: %s", skipped, testing::kNoIcuReason);
  std::printf("\n");
}

std::expected<Url, ParseError> parse_exact(std::string_view input, const Url* base = nullptr) {
  const ExactBuffer copy(input);
  return parse(copy.view(), base);
}

// Compares the getters named in `expected` with `url`; returns the
// differences, one per line.
std::string compare_components(const json& expected, const Url& url) {
  const std::pair<const char*, std::string> actual[] = {
      {"href", url.href()},         {"protocol", url.protocol()},
      {"username", url.username},   {"password", url.password},
      {"host", url.host_and_port()}, {"hostname", url.hostname()},
      {"port", url.port_string()},  {"pathname", url.pathname()},
      {"search", url.search()},     {"hash", url.hash()},
      {"origin", url.origin()},
  };
  std::string differences;
  for (const auto& [key, value] : actual) {
    auto it = expected.find(key);
    if (it == expected.end()) continue;  // e.g. "origin" is not always given
    if (!it->is_string() || it->get<std::string>() != value) {
      differences += std::string("  ") + key + ": expected " + it->dump() + ", got " +
                     json_text(value) + "\n";
    }
  }
  return differences;
}

// Runs one urltestdata case; returns whether it passed and describes the
// failure in `why`. A parse failure (of the base or the input) is left in
// `error`.
bool run_url_case(const json& test, std::string& why, std::optional<ParseError>& error) {
  const std::string input = string_field(test, "input");
  const bool expect_failure = test.value("failure", false);
  const json& base_field = test["base"];

  std::optional<Url> base;
  if (base_field.is_string()) {
    auto parsed_base = parse_exact(base_field.get<std::string>());
    if (!parsed_base) {
      error = parsed_base.error();
      why = "  base failed to parse: " + parsed_base.error().reason + "\n";
      return expect_failure;
    }
    base = std::move(*parsed_base);
  }
  auto url = parse_exact(input, base ? &*base : nullptr);
  if (!url) error = url.error();
  if (expect_failure) {
    if (url) why = "  expected failure, got " + json_text(url->href()) + "\n";
    return !url;
  }
  if (!url) {
    why = "  expected success, failed: " + url.error().reason + "\n";
    return false;
  }
  why = compare_components(test, *url);
  return why.empty();
}

TEST(WptUrlTest, UrlTestData) {
  const json table = load_wpt_table("urltestdata.json");
  ASSERT_TRUE(table.is_array()) << "cannot read urltestdata.json from " << TAVRIN_WPT_DIR;
  int passed = 0, total = 0, skipped = 0;
  for (const json& test : table) {
    if (test.is_string()) continue;  // comment
    ASSERT_TRUE(test.is_object() && test.contains("input") && test["input"].is_string())
        << test.dump();
    ++total;
    std::string why;
    std::optional<ParseError> error;
    const bool ok = run_url_case(test, why, error);
    if (error && skipped_without_icu(*error)) {
      ++skipped;
      continue;
    }
    const std::string input = test["input"].get<std::string>();
    const bool known = kKnownUrlFailures.contains(input);
    if (ok) {
      ++passed;
      EXPECT_FALSE(known) << "known failure now passes: " << json_text(input);
    } else if (!known) {
      ADD_FAILURE() << "input " << json_text(input) << " base " << test["base"].dump() << "\n"
                    << why;
    }
  }
  report("urltestdata", passed, total, skipped);
  EXPECT_GT(total, 800);
}

TEST(WptUrlTest, ToAscii) {
  const json table = load_wpt_table("toascii.json");
  ASSERT_TRUE(table.is_array()) << "cannot read toascii.json from " << TAVRIN_WPT_DIR;
  const auto known_failures = known_to_ascii_failures();
  int passed = 0, total = 0, skipped = 0;
  for (const json& test : table) {
    if (test.is_string()) continue;
    ASSERT_TRUE(test.is_object() && test.contains("input") && test["input"].is_string() &&
                test.contains("output") && (test["output"].is_string() || test["output"].is_null()))
        << test.dump();
    ++total;
    const std::string input = test["input"].get<std::string>();
    std::string why;
    auto url = parse_exact("https://" + input + "/x");
    const ExactBuffer host_copy(input);
    auto host = parse_host(host_copy.view(), /*is_opaque=*/false);
    if ((!url && skipped_without_icu(url.error())) ||
        (!host && skipped_without_icu(host.error()))) {
      ++skipped;
      continue;
    }
    if (test["output"].is_null()) {
      if (url) why += "  URL: expected failure, got " + json_text(url->href()) + "\n";
      if (host) why += "  host: expected failure, got " + json_text(host->serialized) + "\n";
    } else {
      const std::string output = test["output"].get<std::string>();
      const json expected = {{"href", "https://" + output + "/x"},
                             {"host", output},
                             {"hostname", output},
                             {"pathname", "/x"}};
      if (!url) {
        why += "  URL: expected success, failed: " + url.error().reason + "\n";
      } else {
        why += compare_components(expected, *url);
      }
      if (!host) {
        why += "  host: expected success, failed: " + host.error().reason + "\n";
      } else if (host->serialized != output) {
        why += "  host: got " + json_text(host->serialized) + "\n";
      }
    }
    const bool known = known_failures.contains(input);
    if (why.empty()) {
      ++passed;
      EXPECT_FALSE(known) << "known failure now passes: " << json_text(input);
    } else if (!known) {
      ADD_FAILURE() << "input " << json_text(input) << "\n" << why;
    }
  }
  report("toascii", passed, total, skipped);
  EXPECT_GT(total, 80);
}

// The URL API's setters, built on the state overrides exactly as the API
// builds them; the setter table checks the overrides through them. The
// API ignores a failing override; its error is handed back for the table.
std::optional<ParseError> apply_setter(Url& url, std::string_view setter, std::string_view value) {
  std::optional<ParseError> error;
  auto keep = [&error](const std::expected<void, ParseError>& result) {
    if (!result) error = result.error();
  };
  const bool cannot_have_credentials_or_port =
      !url.host || url.host->kind == HostKind::kEmpty || url.scheme == "file";
  if (setter == "href") {
    if (auto parsed = parse(value)) {
      url = std::move(*parsed);
    } else {
      error = parsed.error();
    }
  } else if (setter == "protocol") {
    keep(parse_with_override(std::string(value) + ":", url, StateOverride::kSchemeStart));
  } else if (setter == "username") {
    if (!cannot_have_credentials_or_port) set_username(url, value);
  } else if (setter == "password") {
    if (!cannot_have_credentials_or_port) set_password(url, value);
  } else if (setter == "host" || setter == "hostname") {
    if (url.has_opaque_path()) return std::nullopt;
    keep(parse_with_override(value, url,
                             setter == "host" ? StateOverride::kHost : StateOverride::kHostname));
  } else if (setter == "port") {
    if (cannot_have_credentials_or_port) return std::nullopt;
    if (value.empty()) {
      url.port.reset();
    } else {
      keep(parse_with_override(value, url, StateOverride::kPort));
    }
  } else if (setter == "pathname") {
    if (url.has_opaque_path()) return std::nullopt;
    url.path = std::vector<std::string>{};
    keep(parse_with_override(value, url, StateOverride::kPathStart));
  } else if (setter == "search" || setter == "hash") {
    const bool search = setter == "search";
    std::optional<std::string>& component = search ? url.query : url.fragment;
    if (value.empty()) {
      component.reset();
      return std::nullopt;
    }
    if (value.front() == (search ? '?' : '#')) value.remove_prefix(1);
    component.emplace();
    keep(parse_with_override(value, url,
                             search ? StateOverride::kQuery : StateOverride::kFragment));
  }
  return error;
}

TEST(WptUrlTest, SetterTests) {
  const json table = load_wpt_table("setters_tests.json");
  ASSERT_TRUE(table.is_object()) << "cannot read setters_tests.json from " << TAVRIN_WPT_DIR;
  int passed = 0, total = 0, skipped = 0;
  for (const auto& [setter, tests] : table.items()) {
    if (setter == "comment") continue;
    ASSERT_TRUE(tests.is_array()) << setter;
    for (const json& test : tests) {
      ASSERT_TRUE(test.is_object() && test.contains("href") && test["href"].is_string() &&
                  test.contains("new_value") && test["new_value"].is_string() &&
                  test.contains("expected") && test["expected"].is_object())
          << test.dump();
      ++total;
      const std::string href = test["href"].get<std::string>();
      const std::string value = test["new_value"].get<std::string>();
      auto url = parse_exact(href);
      if (!url && skipped_without_icu(url.error())) {
        ++skipped;
        continue;
      }
      if (!url) {
        ADD_FAILURE() << setter << " on " << json_text(href) << ": the URL does not parse";
        continue;
      }
      const ExactBuffer value_copy(value);
      const auto error = apply_setter(*url, setter, value_copy.view());
      if (error && skipped_without_icu(*error)) {
        ++skipped;
        continue;
      }
      const std::string why = compare_components(test["expected"], *url);
      if (why.empty()) {
        ++passed;
      } else {
        ADD_FAILURE() << setter << " = " << json_text(value) << " on " << json_text(href) << "\n"
                      << why;
      }
    }
  }
  report("setters", passed, total, skipped);
  EXPECT_GT(total, 200);
}

TEST(WptUrlTest, PercentEncoding) {
  const json table = load_wpt_table("percent-encoding.json");
  ASSERT_TRUE(table.is_array()) << "cannot read percent-encoding.json from " << TAVRIN_WPT_DIR;
  int passed = 0, total = 0, skipped = 0;
  for (const json& test : table) {
    if (test.is_string()) continue;
    ASSERT_TRUE(test.is_object() && test.contains("input") && test["input"].is_string() &&
                test.contains("output") && test["output"].is_object() &&
                test["output"].contains("utf-8") && test["output"]["utf-8"].is_string())
        << test.dump();
    const std::string input = test["input"].get<std::string>();
    const std::string utf8 = test["output"]["utf-8"].get<std::string>();
    for (const auto& [encoding, expected] : test["output"].items()) {
      ASSERT_TRUE(expected.is_string()) << test.dump();
      ++total;
      // The query of a special URL, encoded with the document's encoding.
      const ExactBuffer copy(input);
      auto encoded = percent_encode_after_encoding(encoding, copy.view(),
                                                   PercentEncodeSet::kSpecialQuery);
      if (!encoded && skipped_without_icu(encoded.error())) {
        ++skipped;
      } else if (encoded && *encoded == expected.get<std::string>()) {
        ++passed;
      } else {
        ADD_FAILURE() << "input " << json_text(input) << " encoding " << encoding << ": expected "
                      << expected.dump() << ", got "
                      << (encoded ? json_text(*encoded) : "failure: " + encoded.error().reason);
      }
    }
    // The parser itself always encodes as UTF-8, in the query and the fragment.
    ++total;
    auto url = parse_exact("https://doesnotmatter.invalid/?" + input + "#" + input);
    if (url && url->search() == "?" + utf8 && url->hash() == "#" + utf8) {
      ++passed;
    } else {
      ADD_FAILURE() << "input " << json_text(input) << " in a URL: "
                    << (url ? json_text(url->href()) : "failure: " + url.error().reason);
    }
  }
  report("percent-encoding", passed, total, skipped);
  EXPECT_GT(total, 10);
}

}  // namespace
}  // namespace tavrin::url
