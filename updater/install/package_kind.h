// What kind of package a verified update is, told by its first bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "updater/install/error.h"

namespace tavrin::updater::install {

enum class PackageKind {
  kZip,   // "PK" 3 4, "PK" 5 6, "PK" 7 8, or "PK00PK" 3 4
  kNsis,  // "MZ": a Windows executable, taken as an NSIS installer
  kMsi,   // D0 CF 11 E0 A1 B1 1A E1: a compound document, an MSI package
};

// Fails with Error::invalid_format() for anything else, fewer than two
// bytes included.
std::expected<PackageKind, Error> recognise_package(std::span<const std::uint8_t> bytes);

// 7F 'E' 'L' 'F': the single-file executable of the Linux bundle.
bool is_elf(std::span<const std::uint8_t> bytes);

}  // namespace tavrin::updater::install
