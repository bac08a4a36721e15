#include "updater/install/package_kind.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tavrin::updater::install {
namespace {

struct KindCase {
  std::vector<std::uint8_t> bytes;
  std::optional<PackageKind> kind;  // none: invalid format
};

TEST(RecognisePackage, TellsTheKindFromTheFirstBytes) {
  const std::vector<KindCase> cases = {
      {{'P', 'K', 3, 4, 20, 0}, PackageKind::kZip},
      {{'P', 'K', 5, 6}, PackageKind::kZip},
      {{'P', 'K', 7, 8, 0}, PackageKind::kZip},
      {{'P', 'K', '0', '0', 'P', 'K', 3, 4, 9}, PackageKind::kZip},
      {{'M', 'Z'}, PackageKind::kNsis},
      {{'M', 'Z', 0x90, 0}, PackageKind::kNsis},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, PackageKind::kMsi},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0}, PackageKind::kMsi},
      // Near misses.
      {{}, std::nullopt},
      {{'M'}, std::nullopt},
      {{'P'}, std::nullopt},
      {{'P', 'K'}, std::nullopt},
      {{'P', 'K', 3}, std::nullopt},
      {{'P', 'K', 3, 5}, std::nullopt},
      {{'P', 'K', 1, 2}, std::nullopt},
      {{'P', 'K', '0', '0', 'P', 'K', 3}, std::nullopt},
      {{'P', 'K', '0', '0', 'P', 'K', 5, 6}, std::nullopt},
      {{'m', 'z'}, std::nullopt},
      {{'Z', 'M'}, std::nullopt},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}, std::nullopt},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE0}, std::nullopt},
      {{0x7F, 'E', 'L', 'F', 2, 1, 1}, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto kind = recognise_package(cases[i].bytes);
    if (cases[i].kind) {
      ASSERT_TRUE(kind) << "case " << i << ": " << kind.error().message;
      EXPECT_EQ(*kind, *cases[i].kind) << "case " << i;
    } else {
      ASSERT_FALSE(kind) << "case " << i;
      EXPECT_EQ(kind.error().kind, ErrorKind::kInvalidFormat);
      EXPECT_EQ(kind.error().message, "invalid updater binary format");
    }
  }
}

TEST(IsElf, NeedsAllFourMagicBytes) {
  EXPECT_TRUE(is_elf(std::vector<std::uint8_t>{0x7F, 'E', 'L', 'F'}));
  EXPECT_FALSE(is_elf(std::vector<std::uint8_t>{0x7F, 'E', 'L'}));
  EXPECT_FALSE(is_elf(std::vector<std::uint8_t>{0x7F, 'E', 'L', 'f'}));
  EXPECT_FALSE(is_elf(std::vector<std::uint8_t>{'M', 'Z', 0, 0}));
}

}  // namespace
}  // namespace tavrin::updater::install
