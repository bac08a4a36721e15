#include "updater/release/decision.h"

namespace tavrin::updater {

VersionComparator any_difference_comparator() {
  return [](const semver::Version& current, const Manifest& release) {
    return !semver::identical(current, release.version);
  };
}

bool is_update(const semver::Version& current, const Manifest& release,
               const VersionComparator* comparator) {
  if (comparator && *comparator) return (*comparator)(current, release);
  return semver::precedence(release.version, current) > 0;
}

std::vector<std::string> candidate_keys(const BuildPlatform& platform,
                                        const std::optional<std::string>& configured_target) {
  if (configured_target) return {*configured_target};
  const std::string base = platform.target + "-" + platform.arch;
  std::vector<std::string> keys;
  if (platform.bundle_type) {
    keys.push_back(base + "-" + std::string(bundle_type_name(*platform.bundle_type)));
  }
  keys.push_back(base);
  return keys;
}

std::expected<PackageChoice, Error> choose_package(
    const Manifest& manifest, const BuildPlatform& platform,
    const std::optional<std::string>& configured_target) {
  const auto keys = candidate_keys(platform, configured_target);
  if (const auto* dynamic = std::get_if<PackageEntry>(&manifest.packages)) {
    return PackageChoice{keys.front(), *dynamic};
  }
  const auto& packages = std::get<std::map<std::string, PackageEntry>>(manifest.packages);
  for (const auto& key : keys) {
    if (auto it = packages.find(key); it != packages.end()) return PackageChoice{key, it->second};
  }
  if (configured_target) return std::unexpected(Error::target_not_found(*configured_target));
  return std::unexpected(Error::targets_not_found(keys));
}

}  // namespace tavrin::updater
