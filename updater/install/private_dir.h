// A new directory that only the user can enter, and the files written into
// it. Nothing here follows a link that someone else could have planted:
// the directory is made atomically under a fresh name, and everything
// inside is created relative to its descriptor, exclusively.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "updater/install/error.h"
#include "updater/install/unique_fd.h"

namespace tavrin::updater::install {

// How often a fresh name is drawn when the last one was taken.
inline constexpr int kMaxNameAttempts = 65536;

// What fresh names end in: kSuffixLength characters of kSuffixAlphabet.
inline constexpr std::string_view kSuffixAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t kSuffixLength = 6;

// kSuffixLength characters of kSuffixAlphabet, each equally likely.
std::string random_suffix();
using SuffixSource = std::function<std::string()>;

// Writes every byte (short writes and EINTR resumed).
std::expected<void, Error> write_all(int fd, std::span<const std::uint8_t> bytes);
// Flushes a file just written to disk and closes it, reporting either
// failure.
std::expected<void, Error> finish_file(UniqueFd file);

class PrivateDir {
 public:
  // Makes "<parent>/<prefix><suffix>" with mode 0700, drawing a new suffix
  // while the name is taken: Error::too_many_temp_files() after
  // kMaxNameAttempts; Error::temp_dir() (os_code set) when it cannot be
  // made or `prefix` holds a path separator.
  static std::expected<PrivateDir, Error> create(const std::filesystem::path& parent,
                                                 std::string_view prefix,
                                                 const SuffixSource& suffix = random_suffix);

  const std::filesystem::path& path() const { return path_; }

  // `relative` is '/'-separated and already checked by the caller (no
  // empty, "." or ".." component, not absolute). Missing directories on
  // the way are made (0700); an existing one is entered only if it is a
  // real directory.
  std::expected<void, Error> make_directories(std::string_view relative);
  // A new file, mode 0600, that must not exist yet.
  std::expected<UniqueFd, Error> create_file(std::string_view relative);
  // create_file, write_all and finish_file; returns the path.
  std::expected<std::filesystem::path, Error> write_file(std::string_view relative,
                                                         std::span<const std::uint8_t> bytes);

 private:
  PrivateDir(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  // The directory that holds the last component of `relative`, opened.
  std::expected<UniqueFd, Error> open_parent_of(std::string_view relative, bool create);

  UniqueFd fd_;
  std::filesystem::path path_;
};

}  // namespace tavrin::updater::install
