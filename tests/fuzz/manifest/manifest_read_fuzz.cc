// Feeds arbitrary bytes to the update manifest reader (and the RFC 3339
// parser it uses). Every failure must be a manifest error carrying its
// position; every manifest read must lead to a package choice or one of
// the choice's errors.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/release/decision.h"
#include "updater/release/manifest.h"
#include "updater/release/rfc3339.h"

using namespace tavrin::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  (void)parse_rfc3339(input);

  auto manifest = read_manifest(input);
  if (!manifest) {
    if (manifest.error().kind != ErrorKind::kManifest) __builtin_trap();
    if (manifest.error().message.find(" at line ") == std::string::npos) __builtin_trap();
    return 0;
  }
  for (const BuildPlatform& platform : {BuildPlatform{"windows", "x86_64", BundleType::kNsis},
                                        BuildPlatform{"linux", "x86_64", std::nullopt}}) {
    auto choice = choose_package(*manifest, platform, std::nullopt);
    if (!choice && choice.error().kind != ErrorKind::kTargetsNotFound) __builtin_trap();
  }
  if (manifest->pub_date) (void)manifest->pub_date->timestamp.instant();
  return 0;
}
