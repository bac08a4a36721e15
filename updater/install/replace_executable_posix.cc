#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "updater/install/package_kind.h"
#include "updater/install/replace_executable.h"
#include "updater/install/unique_fd.h"

namespace tavrin::updater::install {
namespace {

// e_ident[EI_CLASS], e_ident[EI_DATA] and e_machine: what decides whether
// the file can run where the old one ran.
constexpr std::size_t kElfHeadLength = 20;

bool same_elf_identity(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() < kElfHeadLength || b.size() < kElfHeadLength || !is_elf(a) || !is_elf(b)) {
    return false;
  }
  return a[4] == b[4] && a[5] == b[5] && a[18] == b[18] && a[19] == b[19];
}

std::expected<std::array<std::uint8_t, kElfHeadLength>, Error> read_head(int fd) {
  std::array<std::uint8_t, kElfHeadLength> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    ssize_t n = pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return head;
}

// Removes the new file unless it was renamed into place.
class PendingFile {
 public:
  PendingFile(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  ~PendingFile() {
    if (!committed_) unlinkat(dir_, name_.c_str(), 0);
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  void commit() { committed_ = true; }

 private:
  int dir_;
  std::string name_;
  bool committed_ = false;
};

struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};

}  // namespace

std::expected<void, Error> replace_executable(const std::filesystem::path& target,
                                              std::span<const std::uint8_t> executable,
                                              const SuffixSource& suffix) {
  std::unique_ptr<char, FreeDeleter> resolved(realpath(target.c_str(), nullptr));
  if (!resolved) return std::unexpected(Error::from_errno(errno));
  const std::filesystem::path path(resolved.get());

  UniqueFd old_file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!old_file) return std::unexpected(Error::from_errno(errno));
  struct stat old_stat;
  if (fstat(old_file.get(), &old_stat) != 0) return std::unexpected(Error::from_errno(errno));
  if (!S_ISREG(old_stat.st_mode)) {
    return std::unexpected(Error{ErrorKind::kUnsupported,
                                 "the file to replace is not a regular file: " + path.string()});
  }
  auto head = read_head(old_file.get());
  if (!head) return std::unexpected(head.error());
  old_file.close();
  if (!same_elf_identity(*head, executable)) {
    return std::unexpected(Error{ErrorKind::kUnsupported,
                                 "the update is not an executable for the machine this one runs on"});
  }

  UniqueFd dir(open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(Error::from_errno(errno));
  const std::string name = path.filename().string();

  UniqueFd file;
  std::string temp_name;
  for (int attempt = 0; attempt < kMaxNameAttempts && !file; ++attempt) {
    temp_name = "." + name + ".update-" + suffix();
    file = UniqueFd(openat(dir.get(), temp_name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file && errno != EEXIST) return std::unexpected(Error::from_errno(errno));
  }
  if (!file) return std::unexpected(Error::too_many_temp_files());
  PendingFile pending(dir.get(), temp_name);

  if (auto written = write_all(file.get(), executable); !written) {
    return std::unexpected(written.error());
  }
  if (fchmod(file.get(), old_stat.st_mode & 07777) != 0 || fsync(file.get()) != 0) {
    return std::unexpected(Error::from_errno(errno));
  }
  if (int rc = file.close(); rc != 0) return std::unexpected(Error::from_errno(rc));
  if (renameat(dir.get(), temp_name.c_str(), dir.get(), name.c_str()) != 0) {
    return std::unexpected(Error::from_errno(errno));
  }
  pending.commit();
  // The new name is in place; this only makes it survive a power cut, so
  // its failure does not undo the update.
  fsync(dir.get());
  return {};
}

}  // namespace tavrin::updater::install
