#include "updater/install/earlier_update_dirs.h"

#include <string>
#include <system_error>
#include <vector>

#include "updater/install/private_dir.h"

namespace tavrin::updater::install {
namespace {

constexpr std::string_view kMarker = "-updater-";

}  // namespace

std::string update_dir_prefix(std::string_view product, std::string_view version) {
  return std::string(product) + "-" + std::string(version) + std::string(kMarker);
}

bool is_update_dir_name(std::string_view name, std::string_view product) {
  const std::size_t fixed = product.size() + 1 + kMarker.size() + kSuffixLength;
  if (name.size() <= fixed) return false;  // the version is not empty
  if (!name.starts_with(product) || name[product.size()] != '-') return false;
  const std::string_view suffix = name.substr(name.size() - kSuffixLength);
  if (name.substr(name.size() - kSuffixLength - kMarker.size(), kMarker.size()) != kMarker) {
    return false;
  }
  return suffix.find_first_not_of(kSuffixAlphabet) == std::string_view::npos;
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
