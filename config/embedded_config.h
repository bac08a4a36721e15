// The configuration compiled into the program. Nothing of it is read from
// outside the executable.
#pragma once

#include <expected>
#include <string_view>

#include "framework/core/config.h"
#include "framework/core/error.h"

namespace tavrin::config {

inline constexpr std::string_view kProductName = "Tavrin";
inline constexpr std::string_view kIdentifier = "com.tavrinco.desktop";

// Builds the configuration for the hosted workspace at `service_origin`
// (scheme, host and optional port). Fails when the frontend base URL made
// from it does not parse as an absolute URL.
std::expected<app::AppConfig, app::Error> make_embedded_config(
    std::string_view service_origin, std::string_view version,
    std::string_view updater_pubkey);

}  // namespace tavrin::config
