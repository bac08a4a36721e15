#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "updater/install/system_paths.h"

namespace tavrin::updater::install {

std::filesystem::path user_temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return "/tmp";
}

std::optional<std::string> system_root() {
  const char* root = std::getenv("SYSTEMROOT");
  if (root == nullptr) return std::nullopt;
  return std::string(root);
}

std::expected<std::filesystem::path, Error> running_executable() {
  const char* bundle = std::getenv("APPIMAGE");
  if (bundle != nullptr && bundle[0] == '/') return std::filesystem::path(bundle);
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0) return std::unexpected(Error::from_errno(errno));
  if (static_cast<std::size_t>(n) == sizeof buffer) {
    return std::unexpected(Error::from_errno(ENAMETOOLONG));
  }
  std::string path(buffer, static_cast<std::size_t>(n));
  // An executable already replaced once reads back with this suffix.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return std::filesystem::path(path);
}

}  // namespace tavrin::updater::install
