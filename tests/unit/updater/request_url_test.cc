// The URL each endpoint is asked at: placeholders in every part of the
// URL, in both the encoded and the plain form.
#include "updater/transport/request_url.h"

#include <gtest/gtest.h>

namespace tavrin::updater {
namespace {

const BuildPlatform kNsisPlatform{"windows", "x86_64", BundleType::kNsis};
const BuildPlatform kLinuxUnpackaged{"linux", "x86_64", std::nullopt};

TEST(EncodeVersion, EncodesPlusControlsDelAndNonAscii) {
  EXPECT_EQ(encode_version("1.4.0"), "1.4.0");
  EXPECT_EQ(encode_version("1.4.0+build.7"), "1.4.0%2Bbuild.7");
  EXPECT_EQ(encode_version("1.4.0-rc.1"), "1.4.0-rc.1");
  EXPECT_EQ(encode_version(std::string_view("a\x01\x1f\x7f\xc3\xa9 b", 8)), "a%01%1F%7F%C3%A9 b");
}

struct UrlCase {
  const char* name;
  const char* endpoint;
  const char* version;
  BuildPlatform platform;
  const char* target;  // nullptr: the platform's
  const char* expected;
};

class RequestUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(RequestUrl, ReplacesPlaceholders) {
  const UrlCase& c = GetParam();
  auto endpoint = url::parse(c.endpoint);
  ASSERT_TRUE(endpoint.has_value()) << endpoint.error().reason;
  auto version = semver::Version::parse(c.version);
  ASSERT_TRUE(version.has_value());
  auto result =
      request_url(*endpoint, *version, c.target ? c.target : c.platform.target, c.platform);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->href(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestUrl,
    testing::Values(
        UrlCase{"NoPlaceholder", "https://workspace.tavrin.test/downloads/latest.json", "1.4.0",
                kNsisPlatform, nullptr, "https://workspace.tavrin.test/downloads/latest.json"},
        UrlCase{"PathFormIsEncodedBraces",
                "https://u.test/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}.json",
                "1.4.0", kNsisPlatform, nullptr, "https://u.test/windows/x86_64/1.4.0/nsis.json"},
        UrlCase{"QueryKeepsPlainBraces",
                "https://u.test/"
                "latest.json?v={{current_version}}&t={{target}}-{{arch}}&b={{bundle_type}}",
                "1.4.0", kNsisPlatform, nullptr,
                "https://u.test/latest.json?v=1.4.0&t=windows-x86_64&b=nsis"},
        UrlCase{"EveryOccurrence", "https://u.test/{{arch}}/{{arch}}?a={{arch}}&b={{arch}}",
                "1.4.0", kNsisPlatform, nullptr, "https://u.test/x86_64/x86_64?a=x86_64&b=x86_64"},
        UrlCase{"BuildMetadataPlusIsEncoded",
                "https://u.test/{{current_version}}?v={{current_version}}", "1.4.0+build.7",
                kNsisPlatform, nullptr, "https://u.test/1.4.0%2Bbuild.7?v=1.4.0%2Bbuild.7"},
        UrlCase{"UnknownBundleType", "https://u.test/{{target}}/{{bundle_type}}", "1.4.0",
                kLinuxUnpackaged, nullptr, "https://u.test/linux/unknown"},
        UrlCase{"ConfiguredTarget", "https://u.test/{{target}}", "1.4.0", kNsisPlatform,
                "windows-universal", "https://u.test/windows-universal"},
        UrlCase{"HostPlaceholder", "https://{{target}}.u.test/latest.json", "1.4.0", kNsisPlatform,
                nullptr, "https://windows.u.test/latest.json"},
        UrlCase{"FragmentPlaceholder", "https://u.test/latest.json#{{arch}}", "1.4.0",
                kNsisPlatform, nullptr, "https://u.test/latest.json#x86_64"}),
    [](const testing::TestParamInfo<UrlCase>& info) { return info.param.name; });

TEST(RequestUrl, AResultThatDoesNotParseIsAUrlError) {
  auto endpoint = url::parse("https://{{target}}.u.test/latest.json");
  ASSERT_TRUE(endpoint.has_value());
  auto result = request_url(*endpoint, semver::Version(1, 4, 0), "not a host", kNsisPlatform);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::kUrl);
  EXPECT_TRUE(
      result.error().message.starts_with("invalid URL `https://not a host.u.test/latest.json`: "))
      << result.error().message;
}

}  // namespace
}  // namespace tavrin::updater
