#include "updater/release/packaging_marker.h"

#include <array>

namespace tavrin::updater {
namespace {

// Built from pieces at compile time so that the fixed text appears once,
// here, and nowhere else in the program's data.
consteval std::array<char, kMarkerLength + 1> make_marker() {
  constexpr std::string_view fixed = "tavrin:installer-family=";
  constexpr std::string_view unset = "---";
  static_assert(fixed.size() == kMarkerFixedLength && unset.size() == 3);
  std::array<char, kMarkerLength + 1> out{};
  for (std::size_t i = 0; i < fixed.size(); ++i) out[i] = fixed[i];
  for (std::size_t i = 0; i < unset.size(); ++i) out[fixed.size() + i] = unset[i];
  return out;
}

}  // namespace

#if defined(__GNUC__)
#define TAVRIN_KEEP [[gnu::used]]
#else
#define TAVRIN_KEEP
#endif

// External linkage and `used` keep the marker in the file even though the
// program reads it only through a volatile pointer.
extern const std::array<char, kMarkerLength + 1> tavrin_packaging_marker;
TAVRIN_KEEP const std::array<char, kMarkerLength + 1> tavrin_packaging_marker = make_marker();
#undef TAVRIN_KEEP

std::optional<BundleType> bundle_type_from_code(std::string_view code) {
  if (code == "DEB") return BundleType::kDeb;
  if (code == "RPM") return BundleType::kRpm;
  if (code == "APP") return BundleType::kAppImage;
  if (code == "MSI") return BundleType::kMsi;
  if (code == "NSS") return BundleType::kNsis;
  return std::nullopt;
}

std::string_view bundle_type_name(BundleType type) {
  switch (type) {
    case BundleType::kDeb:
      return "deb";
    case BundleType::kRpm:
      return "rpm";
    case BundleType::kAppImage:
      return "appimage";
    case BundleType::kMsi:
      return "msi";
    case BundleType::kNsis:
      return "nsis";
  }
  return "unknown";
}

std::optional<BundleType> packaged_bundle_type() {
  // Volatile reads: the compiler knows the initial value and would
  // otherwise fold the comparison away, ignoring the packaging step's edit.
  const volatile char* marker = tavrin_packaging_marker.data();
  char code[3];
  for (std::size_t i = 0; i < 3; ++i) code[i] = marker[kMarkerFixedLength + i];
  return bundle_type_from_code(std::string_view(code, 3));
}

}  // namespace tavrin::updater
