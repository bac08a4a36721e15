#include "config/context_builder.h"

#include "config/embedded_config.h"
#include "config/ico_image.h"
#include "config/permissions/permission_data.h"
#include "config/tavrin_config_embedded.h"
#include "config/deployment_settings.h"
#ifdef _WIN32
#include "framework/win32/icon_resource.h"
#endif

namespace tavrin::config {
namespace {

// The large-icon size a window icon is drawn from.
constexpr std::uint32_t kWindowIconSize = 32;

std::optional<app::Icon> default_window_icon() {
#ifdef _WIN32
  // The executable's own icon resource, through the system's icon loader.
  return win32::default_window_icon();
#else
  auto icon = read_ico_image(embedded::kIconIco, kWindowIconSize);
  // Not fatal: the window simply has no icon of ours.
  if (!icon) return std::nullopt;
  return std::move(*icon);
#endif
}

std::vector<app::PageScript> page_api_scripts() {
  return {
      {"core", std::string(embedded::kCoreScript)},
      {"dialog", std::string(embedded::kDialogScript)},
      {"notification", std::string(embedded::kNotificationScript)},
      {"opener", std::string(embedded::kOpenerScript)},
      {"updater", std::string(embedded::kUpdaterScript)},
  };
}

}  // namespace

DeploymentSettings built_in_settings() {
  return {deployment::kServiceOrigin, deployment::kVersion, deployment::kUpdaterPubkey};
}

std::expected<app::Context, app::Error> build_application_context(
    const DeploymentSettings& settings) {
  app::Context ctx;
  auto config = make_embedded_config(settings.service_origin, settings.version,
                                     settings.updater_pubkey);
  if (!config) return std::unexpected(config.error());
  ctx.config = std::move(*config);

  ctx.default_window_icon = default_window_icon();

  auto version = semver::Version::parse(settings.version);
  if (!version) {
    return std::unexpected(app::Error{"invalid version '" + std::string(settings.version) +
                                      "': " + version.error().message});
  }
  ctx.package_info = app::PackageInfo{std::string(kProductName), std::move(*version), "",
                                      "Tavrin, your business workspace", "tavrin-desktop"};

  auto permissions = make_permission_data(settings.service_origin);
  if (!permissions) return std::unexpected(app::Error{std::move(permissions.error().message)});
  ctx.permissions = std::make_shared<const acl::PermissionData>(std::move(*permissions));

  ctx.page_api_scripts = page_api_scripts();
  return ctx;
}

}  // namespace tavrin::config
