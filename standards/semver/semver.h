// Semantic versions (Semantic Versioning 2.0.0): parsing, canonical text,
// precedence and exact identity.
//
// Two notions of sameness, on purpose:
//  - precedence (and the comparison operators, == included) ignores build
//    metadata, so 1.0.0+a == 1.0.0+b;
//  - identical() compares everything, build metadata included. Whoever must
//    notice ANY difference between two releases (an updater that accepts
//    downgrades, say) uses identical().
// Versions are plain values; all functions are pure and thread-safe.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::semver {

// A parse failure with a short reason for a log line, such as
// "leading zero in minor version".
struct VersionError {
  std::string message;
};

class Version {
 public:
  // 0.0.0
  Version() = default;
  Version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch)
      : major_(major), minor_(minor), patch_(patch) {}

  // The whole text must be one version: "1.4.0", "1.4.1-beta.1+build.7".
  // No "v" prefix, no surrounding space, no leading zeros in numbers or in
  // numeric pre-release identifiers; major, minor and patch must fit in 64
  // bits (numeric pre-release identifiers may be of any length).
  static std::expected<Version, VersionError> parse(std::string_view text);

  std::uint64_t major() const { return major_; }
  std::uint64_t minor() const { return minor_; }
  std::uint64_t patch() const { return patch_; }
  // Dot-separated identifiers; empty when absent.
  const std::vector<std::string>& prerelease() const { return prerelease_; }
  const std::vector<std::string>& build() const { return build_; }
  bool is_prerelease() const { return !prerelease_.empty(); }

  // Canonical text; parse(v.to_string()) gives back an identical version.
  std::string to_string() const;

 private:
  std::uint64_t major_ = 0;
  std::uint64_t minor_ = 0;
  std::uint64_t patch_ = 0;
  std::vector<std::string> prerelease_;
  std::vector<std::string> build_;
};

// Precedence: major, minor, patch numerically; then a version with a
// pre-release ranks below the same version without; pre-release identifiers
// compare left to right (numeric ones numerically and below alphanumeric
// ones, alphanumeric ones by ASCII), a shorter list of equal prefix ranking
// lower. Build metadata is ignored.
std::strong_ordering precedence(const Version& a, const Version& b);

// Everything equal, build metadata included.
bool identical(const Version& a, const Version& b);

// These follow precedence: a == b means "same precedence", not identical.
inline std::strong_ordering operator<=>(const Version& a, const Version& b) {
  return precedence(a, b);
}
inline bool operator==(const Version& a, const Version& b) {
  return precedence(a, b) == 0;
}

}  // namespace tavrin::semver
