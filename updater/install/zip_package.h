// ZIP packages: checked as a whole before anything is written, then
// extracted into a private directory.
//
// Refused (ErrorKind::kUnsafeArchive), so that nothing lands outside the
// directory: entry names that are absolute, hold a backslash, a colon
// (drive letters, alternate streams), an empty, "." or ".." component, or
// appear twice; links and other entries that are neither regular files
// nor directories; archives above the limits below, counted on the sizes
// the entries declare before extraction and on the bytes actually produced
// while extracting.
//
// The installer is the one regular file whose name ends in ".exe" (NSIS)
// or ".msi" (MSI), compared without regard to ASCII case, anywhere in the
// archive. None: Error::binary_not_found(). More than one: refused as
// ambiguous (ErrorKind::kAmbiguousArchive), since only one of them could be
// started and the archive does not say which.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/install/command_line.h"
#include "updater/install/error.h"
#include "updater/install/private_dir.h"

namespace tavrin::updater::install {

struct ExtractionLimits {
  std::uint64_t max_total_bytes = std::uint64_t{2} << 30;  // 2 GiB, all entries together
  std::uint64_t max_entries = 4096;
};

struct ArchiveEntry {
  std::uint64_t index;  // in the archive's central directory
  std::string name;     // as stored; directories end in '/'
  bool directory;
  std::uint64_t size;   // declared uncompressed size
};

struct ArchivePlan {
  std::vector<ArchiveEntry> entries;
  std::size_t installer;  // index into `entries`
  InstallerFamily family;
};

// Refuses names that could leave the directory (rules above).
std::expected<void, Error> check_entry_name(std::string_view name);

// Opens the archive (held in memory, not copied) and checks every entry.
std::expected<ArchivePlan, Error> inspect_zip(std::span<const std::uint8_t> archive,
                                              const ExtractionLimits& limits = {});

// Writes the planned entries into `dir` and returns the installer's path.
// Entries already written stay when a later one fails.
std::expected<std::filesystem::path, Error> extract_zip(std::span<const std::uint8_t> archive,
                                                        const ArchivePlan& plan,
                                                        PrivateDir& dir,
                                                        const ExtractionLimits& limits = {});

}  // namespace tavrin::updater::install
