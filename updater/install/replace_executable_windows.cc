#include "updater/install/replace_executable.h"

namespace tavrin::updater::install {

// Windows updates go through the installer; a running program's file
// cannot be replaced in place here.
std::expected<void, Error> replace_executable(const std::filesystem::path&,
                                              std::span<const std::uint8_t>, const SuffixSource&) {
  return std::unexpected(
      Error{ErrorKind::kUnsupported, "this system installs updates with their installer"});
}

}  // namespace tavrin::updater::install
