#include "updater/release/build_platform.h"

namespace tavrin::updater {
namespace {

constexpr const char* kTarget =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "macos";
#elif defined(__linux__)
    "linux";
#else
#error "unsupported operating system"
#endif

constexpr const char* kArch =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    "i686";
#elif defined(__arm__) || defined(_M_ARM)
        "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
        "riscv64";
#else
#error "unsupported processor architecture"
#endif

}  // namespace

BuildPlatform current_build_platform() {
  return BuildPlatform{kTarget, kArch, packaged_bundle_type()};
}

}  // namespace tavrin::updater
