#include "updater/install/package_kind.h"

#include <algorithm>
#include <array>

namespace tavrin::updater::install {
namespace {

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix) {
  return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

constexpr std::array<std::uint8_t, 4> kZipLocal{'P', 'K', 3, 4};
constexpr std::array<std::uint8_t, 4> kZipEmpty{'P', 'K', 5, 6};
constexpr std::array<std::uint8_t, 4> kZipSpanned{'P', 'K', 7, 8};
constexpr std::array<std::uint8_t, 8> kZipSpannedMarker{'P', 'K', '0', '0', 'P', 'K', 3, 4};
constexpr std::array<std::uint8_t, 2> kWindowsExecutable{'M', 'Z'};
constexpr std::array<std::uint8_t, 8> kCompoundDocument{0xD0, 0xCF, 0x11, 0xE0,
                                                        0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::array<std::uint8_t, 4> kElf{0x7F, 'E', 'L', 'F'};

}  // namespace

std::expected<PackageKind, Error> recognise_package(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, kZipLocal) || starts_with(bytes, kZipEmpty) ||
      starts_with(bytes, kZipSpanned) || starts_with(bytes, kZipSpannedMarker)) {
    return PackageKind::kZip;
  }
  if (starts_with(bytes, kWindowsExecutable)) return PackageKind::kNsis;
  if (starts_with(bytes, kCompoundDocument)) return PackageKind::kMsi;
  return std::unexpected(Error::invalid_format());
}

bool is_elf(std::span<const std::uint8_t> bytes) { return starts_with(bytes, kElf); }

}  // namespace tavrin::updater::install
