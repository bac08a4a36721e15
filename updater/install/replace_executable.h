// The Linux form of installing an update: the single-file executable
// bundle is replaced in place by the new one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "updater/install/error.h"
#include "updater/install/private_dir.h"

namespace tavrin::updater::install {

// Replaces the file `target` (links resolved first, so a link keeps
// pointing at the new file) with `executable`, atomically: the bytes go to
// a new file beside it (".<name>.update-" and 6 random characters, created
// exclusively), which gets the old file's mode and is flushed to disk,
// then renamed over the old name. Readers see the old file or the new one,
// never a mix; a running copy of the old one keeps running.
//
// `executable` must be an ELF file of the same class, byte order and
// machine as the file it replaces (ErrorKind::kUnsupported otherwise).
// On failure the old file is untouched and the new file removed.
std::expected<void, Error> replace_executable(const std::filesystem::path& target,
                                              std::span<const std::uint8_t> executable,
                                              const SuffixSource& suffix = random_suffix);

}  // namespace tavrin::updater::install
