// Reading update manifests: both forms, the version and date rules, and
// errors with their exact texts and positions.
#include "updater/release/manifest.h"

#include <gtest/gtest.h>

namespace tavrin::updater {
namespace {

const std::map<std::string, PackageEntry>& platforms(const Manifest& m) {
  return std::get<std::map<std::string, PackageEntry>>(m.packages);
}

TEST(Manifest, StaticFormWithEveryMember) {
  const std::string text = R"({
  "version": "v1.5.0",
  "notes": "Faster sync",
  "pub_date": "2026-03-01T09:30:00.25+01:00",
  "extra": {"ignored": [1, 2, 3]},
  "url": "https://ignored.test/when-platforms-exist",
  "platforms": {
    "windows-x86_64-nsis": {"url": "https://u.test/Tavrin_1.5.0_x64-setup.exe", "signature": "c2ln"},
    "linux-x86_64": {"url": "https://u.test/tavrin.deb", "signature": "c2lnMg=="}
  }
})";
  auto m = read_manifest(text);
  ASSERT_TRUE(m.has_value()) << m.error().message;
  EXPECT_EQ(m->version.to_string(), "1.5.0");
  EXPECT_EQ(m->notes, "Faster sync");
  ASSERT_TRUE(m->pub_date.has_value());
  EXPECT_EQ(m->pub_date->text, "2026-03-01T09:30:00.25+01:00");
  EXPECT_EQ(m->pub_date->timestamp.offset_minutes, 60);
  ASSERT_EQ(platforms(*m).size(), 2u);
  EXPECT_EQ(platforms(*m).at("windows-x86_64-nsis").url.href(),
            "https://u.test/Tavrin_1.5.0_x64-setup.exe");
  EXPECT_EQ(platforms(*m).at("linux-x86_64").signature, "c2lnMg==");
  EXPECT_EQ(m->raw, nlohmann::json::parse(text));
}

TEST(Manifest, DynamicFormServesOnePackage) {
  auto m =
      read_manifest(R"({"name": "1.5.0", "url": "https://u.test/p.exe", "signature": "c2ln"})");
  ASSERT_TRUE(m.has_value()) << m.error().message;
  EXPECT_EQ(m->version.to_string(), "1.5.0");
  EXPECT_FALSE(m->notes.has_value());
  EXPECT_FALSE(m->pub_date.has_value());
  const auto& entry = std::get<PackageEntry>(m->packages);
  EXPECT_EQ(entry.url.href(), "https://u.test/p.exe");
  EXPECT_EQ(entry.signature, "c2ln");
}

TEST(Manifest, VersionTexts) {
  struct Case {
    const char* version;
    const char* expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"1.5.0", "1.5.0"},
      {"v1.5.0", "1.5.0"},
      {"vv1.5.0", "1.5.0"},
      {"1.4.1-beta.1", "1.4.1-beta.1"},
      {"v1.4.0+build.9", "1.4.0+build.9"},
      {"1.5", nullptr},
      {"V1.5.0", nullptr},
      {" 1.5.0", nullptr},
      {"v", nullptr},
      {"1.5.0v", nullptr},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"version": ")") + c.version +
                             R"(", "url": "https://u.test/p", "signature": "s"})";
    auto m = read_manifest(text);
    if (c.expected) {
      ASSERT_TRUE(m.has_value()) << c.version << ": " << m.error().message;
      EXPECT_EQ(m->version.to_string(), c.expected);
    } else {
      ASSERT_FALSE(m.has_value()) << c.version;
      EXPECT_TRUE(m.error().message.starts_with(std::string("invalid value for `version`: `") +
                                                c.version + "` is not a semantic version: "))
          << m.error().message;
    }
  }
}

TEST(Manifest, PublicationDates) {
  struct Case {
    const char* date;
    bool valid;
  };
  const Case cases[] = {
      {"2026-03-01T09:30:00Z", true},
      {"2024-02-29T00:00:00Z", true},
      {"2000-02-29T00:00:00Z", true},
      {"2024-02-30T00:00:00Z", false},
      {"2023-02-29T00:00:00Z", false},
      {"2100-02-29T00:00:00Z", false},
      {"2026-04-31T00:00:00Z", false},
      {"2026-13-01T00:00:00Z", false},
      {"2026-03-01", false},
      {"2026-03-01T24:00:00Z", false},
      {"2026-03-01T09:30:00", false},
      {"2026-03-01 09:30:00Z", false},
      {"2026-03-01t09:30:00z", true},
      {"2026-03-01T09:30:00.123456789-05:30", true},
      {"2026-03-01T09:30:00.1234567890Z", false},
      {"2016-12-31T23:59:60Z", true},
      {"2016-12-31T15:59:60-08:00", true},
      {"2016-12-31T23:58:60Z", false},
      {"2026-03-01T09:30:00+24:00", false},
      {"2026-03-01T09:30:00Z ", false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"version": "1.5.0", "pub_date": ")") + c.date +
                             R"(", "url": "https://u.test/p", "signature": "s"})";
    auto m = read_manifest(text);
    EXPECT_EQ(m.has_value(), c.valid) << c.date << (m ? "" : ": " + m.error().message);
    if (!m) {
      EXPECT_TRUE(m.error().message.starts_with("invalid value for `pub_date`: "));
    }
  }
}

TEST(Manifest, ThirtiethOfFebruaryNamesTheDayAndThePosition) {
  auto m = read_manifest(R"({"version":"1.5.0","pub_date":"2024-02-30T10:00:00Z"})");
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().kind, ErrorKind::kManifest);
  EXPECT_EQ(m.error().message,
            "invalid value for `pub_date`: day 30 does not exist in February 2024 at line 1 "
            "column 52");
}

TEST(Manifest, ErrorsCarryTheirPosition) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      // Missing members: at the end of the object that lacks them.
      {R"({"version":"1.5.0"})",
       "the `url` field was not set on the updater response at line 1 column 19"},
      {R"({"version":"1.5.0","url":"https://u.test/p"})",
       "the `signature` field was not set on the updater response at line 1 column 44"},
      {R"({"url":"https://u.test/p","signature":"s"})",
       "missing field `version` at line 1 column 42"},
      {"{\n  \"version\": \"1.5.0\",\n  \"platforms\": {\n    \"linux-x86_64\": {\"signature\": "
       "\"s\"}\n  }\n}",
       "missing field `url` at line 4 column 38"},
      {R"({"version":"1.5.0","platforms":{"linux-x86_64":{"url":"https://u.test/p"}}})",
       "missing field `signature` at line 1 column 73"},
      // Wrong values: at their end.
      {R"({"version":150})",
       "invalid type for `version`: expected a string, found a number at line 1 column 14"},
      {R"({"version":"1.5.0","notes":["a"],"url":"https://u.test/p","signature":"s"})",
       "invalid type for `notes`: expected a string, found an array at line 1 column 32"},
      {R"({"version":"1.5.0","platforms":[]})",
       "invalid type for `platforms`: expected an object, found an array at line 1 column 33"},
      {R"({"version":"1.5.0","platforms":{"linux-x86_64":"https://u.test/p"}})",
       "invalid type for platform `linux-x86_64`: expected an object, found a string at line 1 "
       "column 65"},
      {R"({"version":"1.5.0","url":"not a url","signature":"s"})",
       "invalid value for `url`: `not a url` is not a URL: missing scheme at line 1 column 36"},
      {R"([{"version":"1.5.0"}])",
       "invalid type for the update manifest: expected an object, found an array at line 1 column "
       "21"},
      // The same member twice, also under its alias.
      {R"({"version":"1.5.0","name":"1.6.0","url":"https://u.test/p","signature":"s"})",
       "duplicate field `version` at line 1 column 33"},
      {R"({"version":"1.5.0","version":"1.6.0","url":"https://u.test/p","signature":"s"})",
       "duplicate field `version` at line 1 column 28"},
      {R"({"version":"1.5.0","platforms":{"a":{"url":"https://u.test/p","signature":"s"},"a":{}}})",
       "duplicate field `a` at line 1 column 82"},
  };
  for (const auto& c : cases) {
    auto m = read_manifest(c.text);
    ASSERT_FALSE(m.has_value()) << c.text;
    EXPECT_EQ(m.error().kind, ErrorKind::kManifest);
    EXPECT_EQ(m.error().message, c.message) << c.text;
  }
}

TEST(Manifest, SyntaxErrorsCarryTheParsersPosition) {
  struct Case {
    std::string text;
    std::size_t line, column;
  };
  const Case cases[] = {
      {"", 1, 0},
      {"{\"version\": \"1.5.0\",}", 1, 21},
      {"{\"version\":\"1.5.0\"} x", 1, 21},
      {"{\n  \"version\": \"1.5.0\"\n  \"url\": 1\n}", 3, 7},
      {"<html>not found</html>", 1, 1},
      {std::string("{\"version\":\"1.5.0\",\"notes\":\"\xff\"}", 31), 1, 29},
  };
  for (const auto& c : cases) {
    auto m = read_manifest(c.text);
    ASSERT_FALSE(m.has_value()) << c.text;
    EXPECT_EQ(m.error().kind, ErrorKind::kManifest);
    const std::string at =
        " at line " + std::to_string(c.line) + " column " + std::to_string(c.column);
    EXPECT_TRUE(m.error().message.ends_with(at)) << c.text << " → " << m.error().message;
    EXPECT_EQ(m.error().message.find("json.exception"), std::string::npos) << m.error().message;
  }
}

TEST(Manifest, NullMembersCountAsAbsent) {
  auto m = read_manifest(
      R"({"version":"1.5.0","notes":null,"pub_date":null,"platforms":null,"url":"https://u.test/p","signature":"s"})");
  ASSERT_TRUE(m.has_value()) << m.error().message;
  EXPECT_FALSE(m->notes.has_value());
  EXPECT_FALSE(m->pub_date.has_value());
  EXPECT_TRUE(std::holds_alternative<PackageEntry>(m->packages));
}

TEST(Manifest, NestingIsBounded) {
  const std::string head = R"({"version":"1.5.0","url":"https://u.test/p","signature":"s","x":)";
  auto nested = [&](std::size_t depth) {
    return head + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  auto ok = read_manifest(nested(127));  // 128 levels with the manifest object
  EXPECT_TRUE(ok.has_value()) << ok.error().message;
  auto deep = read_manifest(nested(100000));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message,
            "recursion limit exceeded at line 1 column " + std::to_string(head.size() + 128));
}

}  // namespace
}  // namespace tavrin::updater
