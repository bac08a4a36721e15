// Builds the application context once per process: configuration, package
// information, default window icon, permission data and page API scripts.
// Runs on the context-building thread; the result is read-only afterwards.
#pragma once

#include <expected>
#include <string_view>

#include "framework/core/context.h"
#include "framework/core/error.h"

namespace tavrin::config {

struct DeploymentSettings {
  std::string_view service_origin;
  std::string_view version;
  std::string_view updater_pubkey;
};

// The settings this build was made with.
DeploymentSettings built_in_settings();

// Either the complete context or the fatal failure's description; never a
// partial context.
std::expected<app::Context, app::Error> build_application_context(
    const DeploymentSettings& settings = built_in_settings());

}  // namespace tavrin::config
