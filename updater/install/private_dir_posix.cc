#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "updater/install/private_dir.h"

namespace tavrin::updater::install {
namespace {

std::vector<std::string_view> split_path(std::string_view relative) {
  std::vector<std::string_view> parts;
  while (!relative.empty()) {
    auto slash = relative.find('/');
    parts.push_back(relative.substr(0, slash));
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return parts;
}

// Enters (and with `create`, first makes) each of `dirs` below `start`.
std::expected<UniqueFd, Error> walk(int start, std::span<const std::string_view> dirs,
                                    bool create) {
  UniqueFd current(fcntl(start, F_DUPFD_CLOEXEC, 0));
  if (!current) return std::unexpected(Error::from_errno(errno));
  for (std::string_view dir : dirs) {
    std::string name(dir);
    if (create && mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(Error::from_errno(errno));
    }
    // O_NOFOLLOW: an existing link is refused, never entered.
    UniqueFd next(openat(current.get(), name.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(Error::from_errno(errno));
    current = std::move(next);
  }
  return current;
}

}  // namespace

std::expected<void, Error> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, Error> finish_file(UniqueFd file) {
  if (fsync(file.get()) != 0) return std::unexpected(Error::from_errno(errno));
  if (int rc = file.close(); rc != 0) return std::unexpected(Error::from_errno(rc));
  return {};
}

std::expected<PrivateDir, Error> PrivateDir::create(const std::filesystem::path& parent,
                                                    std::string_view prefix,
                                                    const SuffixSource& suffix) {
  if (prefix.find_first_of("/\\") != std::string_view::npos) {
    return std::unexpected(Error::temp_dir());
  }
  UniqueFd parent_fd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) {
    Error error = Error::temp_dir();
    error.os_code = errno;
    return std::unexpected(error);
  }
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string name = std::string(prefix) + suffix();
    // mkdir never follows an existing name, link or not: EEXIST.
    if (mkdirat(parent_fd.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      Error error = Error::temp_dir();
      error.os_code = errno;
      return std::unexpected(error);
    }
    UniqueFd fd(openat(parent_fd.get(), name.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The umask may have taken bits away; 0700 is what the directory needs.
    if (!fd || fchmod(fd.get(), 0700) != 0) {
      Error error = Error::temp_dir();
      error.os_code = errno;
      return std::unexpected(error);
    }
    return PrivateDir(std::move(fd), parent / name);
  }
  return std::unexpected(Error::too_many_temp_files());
}

std::expected<UniqueFd, Error> PrivateDir::open_parent_of(std::string_view relative, bool create) {
  auto parts = split_path(relative);
  if (parts.empty()) return std::unexpected(Error::from_errno(EINVAL));
  return walk(fd_.get(), std::span(parts).first(parts.size() - 1), create);
}

std::expected<void, Error> PrivateDir::make_directories(std::string_view relative) {
  while (relative.ends_with('/')) relative.remove_suffix(1);
  auto parts = split_path(relative);
  auto dir = walk(fd_.get(), parts, true);
  if (!dir) return std::unexpected(dir.error());
  return {};
}

std::expected<UniqueFd, Error> PrivateDir::create_file(std::string_view relative) {
  auto dir = open_parent_of(relative, true);
  if (!dir) return std::unexpected(dir.error());
  std::string name(relative.substr(relative.rfind('/') + 1));
  UniqueFd fd(openat(dir->get(), name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(Error::from_errno(errno));
  return fd;
}

}  // namespace tavrin::updater::install
