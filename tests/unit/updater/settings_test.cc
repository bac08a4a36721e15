// The updater's settings: keys, aliases, defaults and refusals; and the
// https rule for endpoints.
#include "updater/settings.h"

#include <gtest/gtest.h>

namespace tavrin::updater {
namespace {

using json = nlohmann::json;

Settings parsed(const char* text) {
  auto settings = parse_settings(json::parse(text));
  EXPECT_TRUE(settings.has_value()) << settings.error().message;
  return settings.value_or(Settings{});
}

TEST(UpdaterSettings, TheEmbeddedSectionReadsWithDefaultsForEverythingElse) {
  const Settings s =
      parsed(R"({"endpoints": ["https://workspace.tavrin.test/downloads/latest.json"],
                                "pubkey": "a2V5", "windows": {"installMode": "passive"}})");
  ASSERT_EQ(s.endpoints.size(), 1u);
  EXPECT_EQ(s.endpoints[0].href(), "https://workspace.tavrin.test/downloads/latest.json");
  EXPECT_EQ(s.pubkey, "a2V5");
  EXPECT_EQ(s.windows.install_mode, InstallMode::kPassive);
  EXPECT_TRUE(s.windows.installer_args.empty());
  EXPECT_FALSE(s.dangerous_insecure_transport_protocol);
  EXPECT_FALSE(s.dangerous_accept_invalid_certs);
  EXPECT_FALSE(s.dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(s.require_signed_version);
  EXPECT_FALSE(s.allow_downgrades);
}

TEST(UpdaterSettings, WithoutWindowsSectionTheInstallModeIsPassive) {
  const Settings s = parsed(R"({"pubkey": "k", "endpoints": []})");
  EXPECT_EQ(s.windows.install_mode, InstallMode::kPassive);
  EXPECT_TRUE(s.endpoints.empty());
}

// Each flag under its camel-case key and, where it has one, its kebab-case alias.
struct FlagCase {
  const char* key;
  bool Settings::*field;
};

class UpdaterSettingsFlag : public testing::TestWithParam<FlagCase> {};

TEST_P(UpdaterSettingsFlag, IsReadUnderItsKey) {
  json value = {{"pubkey", "k"}, {GetParam().key, true}};
  auto s = parse_settings(value);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_TRUE((*s).*GetParam().field);
  value[GetParam().key] = false;
  EXPECT_FALSE((*parse_settings(value)).*GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UpdaterSettingsFlag,
    testing::Values(
        FlagCase{"dangerousInsecureTransportProtocol",
                 &Settings::dangerous_insecure_transport_protocol},
        FlagCase{"dangerous-insecure-transport-protocol",
                 &Settings::dangerous_insecure_transport_protocol},
        FlagCase{"dangerousAcceptInvalidCerts", &Settings::dangerous_accept_invalid_certs},
        FlagCase{"dangerous-accept-invalid-certs", &Settings::dangerous_accept_invalid_certs},
        FlagCase{"dangerousAcceptInvalidHostnames", &Settings::dangerous_accept_invalid_hostnames},
        FlagCase{"dangerous-accept-invalid-hostnames",
                 &Settings::dangerous_accept_invalid_hostnames},
        FlagCase{"requireSignedVersion", &Settings::require_signed_version},
        FlagCase{"require-signed-version", &Settings::require_signed_version},
        FlagCase{"allowDowngrades", &Settings::allow_downgrades}));

TEST(UpdaterSettings, AllowDowngradesHasNoKebabAlias) {
  EXPECT_FALSE(parsed(R"({"pubkey": "k", "allow-downgrades": true})").allow_downgrades);
}

TEST(UpdaterSettings, WindowsKeysUnderBothSpellings) {
  struct Case {
    const char* text;
    InstallMode mode;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {R"({"installMode": "basicUi"})", InstallMode::kBasicUi, {}},
      {R"({"install-mode": "quiet"})", InstallMode::kQuiet, {}},
      {R"({"installMode": "passive", "installerArgs": ["/D=C:\\x", "-v"]})",
       InstallMode::kPassive,
       {"/D=C:\\x", "-v"}},
      {R"({"installer-args": ["a"]})", InstallMode::kPassive, {"a"}},
      {R"({"installMode": null})", InstallMode::kPassive, {}},
  };
  for (const auto& c : cases) {
    json value = {{"pubkey", "k"}, {"windows", json::parse(c.text)}};
    auto s = parse_settings(value);
    ASSERT_TRUE(s.has_value()) << c.text << ": " << s.error().message;
    EXPECT_EQ(s->windows.install_mode, c.mode) << c.text;
    EXPECT_EQ(s->windows.installer_args, c.args) << c.text;
  }
}

TEST(UpdaterSettings, UnknownKeysAreIgnoredAndNullMeansAbsent) {
  const Settings s = parsed(
      R"({"pubkey": "k", "somethingElse": [1, 2], "endpoints": null, "requireSignedVersion": null})");
  EXPECT_TRUE(s.endpoints.empty());
  EXPECT_FALSE(s.require_signed_version);
}

TEST(UpdaterSettings, RefusesWhatDoesNotFit) {
  struct Case {
    const char* text;
    ErrorKind kind;
    const char* message;
  };
  const Case cases[] = {
      {R"([])", ErrorKind::kSettings,
       "invalid type for updater setting `updater`: expected an object, found a list"},
      {R"({})", ErrorKind::kSettings, "missing updater setting `pubkey`"},
      {R"({"pubkey": 7})", ErrorKind::kSettings,
       "invalid type for updater setting `pubkey`: expected a string, found a number"},
      {R"({"pubkey": "k", "endpoints": "https://a.test/"})", ErrorKind::kSettings,
       "invalid type for updater setting `endpoints`: expected a list of strings, found a string"},
      {R"({"pubkey": "k", "endpoints": [1]})", ErrorKind::kSettings,
       "invalid type for updater setting `endpoints`: expected a list of strings, found a number"},
      {R"({"pubkey": "k", "endpoints": ["no scheme here"]})", ErrorKind::kUrl, nullptr},
      {R"({"pubkey": "k", "requireSignedVersion": "yes"})", ErrorKind::kSettings,
       "invalid type for updater setting `requireSignedVersion`: expected a boolean, found a "
       "string"},
      {R"({"pubkey": "k", "requireSignedVersion": true, "require-signed-version": true})",
       ErrorKind::kSettings, "duplicate updater setting `requireSignedVersion`"},
      {R"({"pubkey": "k", "windows": {"installMode": "quiet", "install-mode": "quiet"}})",
       ErrorKind::kSettings, "duplicate updater setting `installMode`"},
      {R"({"pubkey": "k", "windows": {"installMode": "silent"}})", ErrorKind::kSettings,
       "unknown install mode `silent`: expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey": "k", "windows": "passive"})", ErrorKind::kSettings,
       "invalid type for updater setting `windows`: expected an object, found a string"},
  };
  for (const auto& c : cases) {
    auto s = parse_settings(json::parse(c.text));
    ASSERT_FALSE(s.has_value()) << c.text;
    EXPECT_EQ(s.error().kind, c.kind) << c.text;
    if (c.message) {
      EXPECT_EQ(s.error().message, c.message) << c.text;
    }
  }
}

TEST(UpdaterSettings, EndpointsMustBeHttpsUnlessInsecureTransportIsAllowed) {
  struct Case {
    std::vector<std::string> endpoints;
    bool insecure_allowed;
    bool accepted;
  };
  const Case cases[] = {
      {{"https://workspace.tavrin.test/downloads/latest.json"}, false, true},
      {{}, false, true},
      {{"http://workspace.tavrin.test/downloads/latest.json"}, false, false},
      {{"https://a.test/x", "http://b.test/y"}, false, false},
      {{"ftp://a.test/x"}, false, false},
      {{"HTTPS://A.TEST/x"}, false, true},  // schemes are lower-cased when parsed
      {{"http://workspace.tavrin.test/downloads/latest.json"}, true, true},
  };
  for (const auto& c : cases) {
    json value = {{"pubkey", "k"}, {"endpoints", c.endpoints}};
    if (c.insecure_allowed) value["dangerousInsecureTransportProtocol"] = true;
    auto s = parse_settings(value);
    ASSERT_TRUE(s.has_value()) << s.error().message;
    auto secure = check_endpoint_security(*s);
    EXPECT_EQ(secure.has_value(), c.accepted) << value.dump();
    if (!secure) {
      EXPECT_EQ(secure.error().kind, ErrorKind::kInsecureEndpoint);
      EXPECT_EQ(secure.error().message,
                "The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
}

}  // namespace
}  // namespace tavrin::updater
