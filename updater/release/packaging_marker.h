// The packaging marker: 27 characters in the executable's read-only data,
// 24 fixed ones followed by three letters that the packaging step
// overwrites with the installer family it produced. The fixed text is the
// contract with the packaging step:
//
//   "tavrin:installer-family=" followed by "DEB", "RPM", "APP", "MSI" or
//   "NSS"; the build leaves "---", which names no family.
//
// The fixed text occurs exactly once in the executable, so the packaging
// step can find it by searching the file.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin::updater {

enum class BundleType { kDeb, kRpm, kAppImage, kMsi, kNsis };

inline constexpr std::size_t kMarkerFixedLength = 24;
inline constexpr std::size_t kMarkerLength = 27;

// "DEB" → deb, "RPM" → rpm, "APP" → appimage, "MSI" → msi, "NSS" → nsis;
// anything else → none.
std::optional<BundleType> bundle_type_from_code(std::string_view code);

// "deb", "rpm", "appimage", "msi", "nsis".
std::string_view bundle_type_name(BundleType type);

// What the marker of this executable says, read from the executable's own
// bytes as they are on disk (never folded in at compile time).
std::optional<BundleType> packaged_bundle_type();

}  // namespace tavrin::updater
