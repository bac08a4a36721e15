// The packaging marker as the packaging step sees it: found exactly once
// in the program file, three letters overwritten in a copy, and the copy
// reports the matching bundle type.
#include "updater/release/packaging_marker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/unit/updater/support/test_support.h"

namespace tavrin::updater {
namespace {

// Kept apart from the program's own text on purpose; the test checks that
// the program carries it once.
const std::string kFixed = std::string("tavrin:installer") + "-family=";

std::vector<std::size_t> occurrences(const std::string& haystack, const std::string& needle) {
  std::vector<std::size_t> at;
  for (std::size_t i = haystack.find(needle); i != std::string::npos;
       i = haystack.find(needle, i + 1)) {
    at.push_back(i);
  }
  return at;
}

TEST(PackagingMarker, CodesMapToBundleTypes) {
  struct Case {
    const char* code;
    std::optional<BundleType> type;
    const char* name;
  };
  const Case cases[] = {
      {"DEB", BundleType::kDeb, "deb"},
      {"RPM", BundleType::kRpm, "rpm"},
      {"APP", BundleType::kAppImage, "appimage"},
      {"MSI", BundleType::kMsi, "msi"},
      {"NSS", BundleType::kNsis, "nsis"},
      {"nss", std::nullopt, nullptr},
      {"---", std::nullopt, nullptr},
      {"DMG", std::nullopt, nullptr},
      {"NS", std::nullopt, nullptr},
      {"NSSI", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bundle_type_from_code(c.code), c.type) << c.code;
    if (c.type) {
      EXPECT_EQ(bundle_type_name(*c.type), c.name);
    }
  }
  EXPECT_EQ(kFixed.size(), kMarkerFixedLength);
}

TEST(PackagingMarker, APatchedCopyOfTheProgramReportsTheNewType) {
  const std::string program = test::read_file(TAVRIN_BUNDLE_PROBE);
  const auto found = occurrences(program, kFixed);
  ASSERT_EQ(found.size(), 1u) << "the fixed text must occur exactly once";
  const std::size_t code_at = found[0] + kMarkerFixedLength;
  ASSERT_EQ(program.substr(code_at, 3), "---") << "the build leaves no family";

  test::TempDir dir;
  struct Case {
    const char* code;
    const char* reported;
  };
  const Case cases[] = {
      {nullptr, "unknown"}, {"DEB", "deb"},  {"RPM", "rpm"},     {"APP", "appimage"},
      {"MSI", "msi"},       {"NSS", "nsis"}, {"XYZ", "unknown"}, {"msi", "unknown"},
  };
  for (const auto& c : cases) {
    std::string copy = program;
    if (c.code) copy.replace(code_at, 3, c.code);
    const auto path = dir / (std::string("probe-") + (c.code ? c.code : "unpatched"));
    test::write_file(path, copy);
    ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    const auto result = test::run({path.string()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, c.reported) << (c.code ? c.code : "unpatched");
  }
}

}  // namespace
}  // namespace tavrin::updater
