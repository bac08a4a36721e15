// What this build is, as the update manifest's platform keys name it:
// operating system ("target"), processor architecture and installer family.
#pragma once

#include <optional>
#include <string>

#include "updater/release/packaging_marker.h"

namespace tavrin::updater {

struct BuildPlatform {
  std::string target;                     // "windows", "linux", "macos"
  std::string arch;                       // "x86_64", "aarch64", "i686", "armv7"
  std::optional<BundleType> bundle_type;  // none: not packaged, or unknown family
};

// The values this executable was built for, with the packaging marker's
// bundle type.
BuildPlatform current_build_platform();

}  // namespace tavrin::updater
