#include <sys/stat.h>
#include <unistd.h>

#include "updater/install/earlier_update_dirs.h"

namespace tavrin::updater::install {

bool is_own_real_dir(const std::filesystem::path& path) {
  struct stat info{};
  // lstat: a link is seen as the link.
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

}  // namespace tavrin::updater::install
