// The system-independent part of the private directory.
#include <random>

#include "updater/install/private_dir.h"

namespace tavrin::updater::install {

std::string random_suffix() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kSuffixAlphabet.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < kSuffixLength; ++i) out += kSuffixAlphabet[pick(engine)];
  return out;
}

std::expected<std::filesystem::path, Error> PrivateDir::write_file(
    std::string_view relative, std::span<const std::uint8_t> bytes) {
  auto fd = create_file(relative);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = write_all(fd->get(), bytes); !written) return std::unexpected(written.error());
  if (auto finished = finish_file(std::move(*fd)); !finished) {
    return std::unexpected(finished.error());
  }
  // The text is UTF-8 on every system.
  const std::u8string text(relative.begin(), relative.end());
  return (path_ / std::filesystem::path(text)).make_preferred();
}

}  // namespace tavrin::updater::install
