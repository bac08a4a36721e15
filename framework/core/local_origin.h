// The shell's own local origin: where it would serve local assets. It
// serves none, but app paths resolve against it when no frontend base URL
// is configured, and pages on it count as local.
#pragma once

#include <string_view>

namespace tavrin::app {

inline constexpr std::string_view kLocalOrigin = "http://tavrin.localhost/";

}  // namespace tavrin::app
