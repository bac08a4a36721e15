#include "updater/install/earlier_update_dirs.h"

#include <string>
#include <system_error>
#include <vector>

namespace tavrin::updater::install {
namespace {

constexpr std::string_view kMarker = "-updater-";
constexpr std::size_t kSuffixLength = 6;

bool is_letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_update_dir_name(std::string_view name, std::string_view product) {
  const std::size_t fixed = product.size() + 1 + kMarker.size() + kSuffixLength;
  if (name.size() <= fixed) return false;  // the version is not empty
  if (!name.starts_with(product) || name[product.size()] != '-') return false;
  const std::string_view suffix = name.substr(name.size() - kSuffixLength);
  if (name.substr(name.size() - kSuffixLength - kMarker.size(), kMarker.size()) != kMarker) {
    return false;
  }
  for (char c : suffix) {
    if (!is_letter_or_digit(c)) return false;
  }
  return true;
}

void remove_earlier_update_dirs(const std::filesystem::path& temp_parent,
                                std::string_view product, const std::filesystem::path& keep) {
  std::error_code ec;
  std::vector<std::filesystem::path> found;
  for (std::filesystem::directory_iterator it(temp_parent, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto& path = it->path();
    if (path.filename() == keep.filename()) continue;
    if (!is_update_dir_name(path.filename().string(), product)) continue;
    found.push_back(path);
  }
  for (const auto& dir : found) {
    if (!is_own_real_dir(dir)) continue;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
         it.increment(ec)) {
      const auto status = it->symlink_status(ec);
      // A link goes as a link; a folder inside is not ours to empty.
      if (!ec && (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status))) {
        files.push_back(it->path());
      }
    }
    ec.clear();
    for (const auto& file : files) std::filesystem::remove(file, ec);
    std::filesystem::remove(dir, ec);  // only if empty
    ec.clear();
  }
}

}  // namespace tavrin::updater::install
