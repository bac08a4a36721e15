// The version decision and the choice of this build's package.
#include "updater/release/decision.h"

#include <gtest/gtest.h>

namespace tavrin::updater {
namespace {

semver::Version v(const char* text) { return semver::Version::parse(text).value(); }

Manifest manifest_with(const char* version, std::vector<std::string> keys) {
  Manifest m;
  m.version = v(version);
  std::map<std::string, PackageEntry> packages;
  for (const auto& key : keys) {
    packages[key] = PackageEntry{url::parse("https://u.test/" + key).value(), "sig-" + key};
  }
  m.packages = std::move(packages);
  return m;
}

TEST(VersionDecision, PrecedenceAgainstTheRunningVersion) {
  struct Case {
    const char* announced;
    bool update;
  };
  const Case cases[] = {
      {"1.4.0", false}, {"1.4.1-beta.1", true},   {"1.4.0-rc.1", false}, {"1.5.0", true},
      {"1.3.9", false}, {"1.4.0+build.2", false}, {"2.0.0-alpha", true}, {"1.4.1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_update(v("1.4.0"), manifest_with(c.announced, {}), nullptr), c.update)
        << c.announced;
  }
}

TEST(VersionDecision, AllowDowngradesCountsAnyDifference) {
  const VersionComparator comparator = any_difference_comparator();
  struct Case {
    const char* announced;
    bool update;
  };
  const Case cases[] = {
      {"1.4.0", false},     {"1.3.0", true}, {"1.4.0+build.2", true},
      {"1.4.0-rc.1", true}, {"1.5.0", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_update(v("1.4.0"), manifest_with(c.announced, {}), &comparator), c.update)
        << c.announced;
  }
}

TEST(VersionDecision, AConfiguredComparatorDecidesAlone) {
  semver::Version seen_current;
  std::string seen_release;
  const VersionComparator never = [&](const semver::Version& current, const Manifest& release) {
    seen_current = current;
    seen_release = release.version.to_string();
    return false;
  };
  EXPECT_FALSE(is_update(v("1.4.0"), manifest_with("9.0.0", {}), &never));
  EXPECT_EQ(seen_current.to_string(), "1.4.0");
  EXPECT_EQ(seen_release, "9.0.0");
}

struct ChoiceCase {
  const char* name;
  BuildPlatform platform;
  std::optional<std::string> configured_target;
  std::vector<std::string> keys;  // in the manifest
  const char* chosen;             // nullptr: fails with `error`
  const char* error;
};

class PackageChoiceTable : public testing::TestWithParam<ChoiceCase> {};

TEST_P(PackageChoiceTable, ChoosesOrExplains) {
  const ChoiceCase& c = GetParam();
  auto choice = choose_package(manifest_with("1.5.0", c.keys), c.platform, c.configured_target);
  if (c.chosen) {
    ASSERT_TRUE(choice.has_value()) << choice.error().message;
    EXPECT_EQ(choice->key, c.chosen);
    EXPECT_EQ(choice->entry.signature, std::string("sig-") + c.chosen);
  } else {
    ASSERT_FALSE(choice.has_value());
    EXPECT_EQ(choice.error().message, c.error);
  }
}

const BuildPlatform kWindowsNsis{"windows", "x86_64", BundleType::kNsis};
const BuildPlatform kWindowsUnknown{"windows", "x86_64", std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageChoiceTable,
    testing::Values(
        ChoiceCase{"BothKeysTheBundleSpecificWins",
                   kWindowsNsis,
                   std::nullopt,
                   {"windows-x86_64", "windows-x86_64-nsis", "linux-x86_64"},
                   "windows-x86_64-nsis",
                   nullptr},
        ChoiceCase{"OnlyTheGeneralKey",
                   kWindowsNsis,
                   std::nullopt,
                   {"windows-x86_64", "windows-x86_64-msi"},
                   "windows-x86_64",
                   nullptr},
        ChoiceCase{"Neither",
                   kWindowsNsis,
                   std::nullopt,
                   {"linux-x86_64", "windows-x86_64-msi"},
                   nullptr,
                   "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` "
                   "were found in the response `platforms` object"},
        ChoiceCase{"UnknownBundleHasNoSpecificKey",
                   kWindowsUnknown,
                   std::nullopt,
                   {"windows-x86_64-nsis"},
                   nullptr,
                   "None of the fallback platforms `[\"windows-x86_64\"]` were found in the "
                   "response `platforms` object"},
        ChoiceCase{"ConfiguredTargetFound",
                   kWindowsNsis,
                   "windows-universal",
                   {"windows-universal", "windows-x86_64-nsis"},
                   "windows-universal",
                   nullptr},
        ChoiceCase{"ConfiguredTargetMissing",
                   kWindowsNsis,
                   "windows-universal",
                   {"windows-x86_64-nsis"},
                   nullptr,
                   "the platform `windows-universal` was not found in the response `platforms` "
                   "object"},
        ChoiceCase{"DebianPackage",
                   {"linux", "x86_64", BundleType::kDeb},
                   std::nullopt,
                   {"linux-x86_64-deb", "linux-x86_64"},
                   "linux-x86_64-deb",
                   nullptr}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(PackageChoice, TheDynamicFormServesEveryPlatform) {
  Manifest m;
  m.version = v("1.5.0");
  m.packages = PackageEntry{url::parse("https://u.test/any").value(), "sig"};
  auto choice = choose_package(m, kWindowsNsis, std::nullopt);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->key, "windows-x86_64-nsis");
  EXPECT_EQ(choice->entry.url.href(), "https://u.test/any");
}

TEST(PackageChoice, CandidateKeysFollowTheBuild) {
  EXPECT_EQ(candidate_keys(kWindowsNsis, std::nullopt),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(candidate_keys({"linux", "aarch64", BundleType::kAppImage}, std::nullopt),
            (std::vector<std::string>{"linux-aarch64-appimage", "linux-aarch64"}));
  EXPECT_EQ(candidate_keys(kWindowsNsis, "x"), (std::vector<std::string>{"x"}));
}

TEST(BuildPlatformOfThisProgram, IsComputedFromTheCompilerTarget) {
  const BuildPlatform p = current_build_platform();
#if defined(__linux__)
  EXPECT_EQ(p.target, "linux");
#elif defined(_WIN32)
  EXPECT_EQ(p.target, "windows");
#endif
#if defined(__x86_64__) || defined(_M_X64)
  EXPECT_EQ(p.arch, "x86_64");
#endif
  // An unpackaged test program carries the build's placeholder.
  EXPECT_FALSE(p.bundle_type.has_value());
}

}  // namespace
}  // namespace tavrin::updater
