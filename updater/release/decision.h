// Whether an announced release counts as an update, and which package of
// the manifest belongs to this build. Pure functions.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standards/semver/semver.h"
#include "updater/release/build_platform.h"
#include "updater/error.h"
#include "updater/release/manifest.h"

namespace tavrin::updater {

// Answers whether `release` should replace the running version `current`.
// Called on the thread that runs the check.
using VersionComparator =
    std::function<bool(const semver::Version& current, const Manifest& release)>;

// The comparator `allowDowngrades` installs: yes whenever the two versions
// differ in any part, build metadata included.
VersionComparator any_difference_comparator();

// With a comparator, its answer; otherwise whether the announced version
// has greater precedence than `current`.
bool is_update(const semver::Version& current, const Manifest& release,
               const VersionComparator* comparator);

// Platform keys to look up, in order: "{target}-{arch}-{bundle}" (when the
// bundle type is known), then "{target}-{arch}"; or only the configured
// target when there is one.
std::vector<std::string> candidate_keys(const BuildPlatform& platform,
                                        const std::optional<std::string>& configured_target);

struct PackageChoice {
  std::string key;  // the platform key that matched
  PackageEntry entry;
};

// The first candidate key present in a static-form manifest; a
// dynamic-form manifest's package serves the first candidate. Errors:
// Error::target_not_found (configured target) or Error::targets_not_found.
std::expected<PackageChoice, Error> choose_package(
    const Manifest& manifest, const BuildPlatform& platform,
    const std::optional<std::string>& configured_target);

}  // namespace tavrin::updater
