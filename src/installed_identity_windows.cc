#include "src/installed_identity.h"

#include <windows.h>
#include <shobjidl.h>

#include "config/embedded_config.h"
#include "framework/win32/wide.h"
#include "page_services/notification/toast_activation.h"
#include "updater/release/packaging_marker.h"

namespace tavrin::shell {

bool is_installed_copy() {
  const auto family = updater::packaged_bundle_type();
  return family == updater::BundleType::kMsi || family == updater::BundleType::kNsis;
}

std::optional<std::string> adopt_installed_app_id() {
  if (!is_installed_copy()) return std::nullopt;
  const std::string id(config::kIdentifier);
  if (FAILED(SetCurrentProcessExplicitAppUserModelID(win32::to_wide(id).c_str()))) {
    return std::nullopt;
  }
  return id;
}

void serve_toast_activation() {
  if (!is_installed_copy()) return;
  auto registration = page_services::notification::register_toast_activator();
  if (!registration) return;
  // Held until the process ends; it never returns to the start sequence.
  static auto* held =
      new page_services::notification::ToastActivatorRegistration(std::move(*registration));
  (void)held;
}

}  // namespace tavrin::shell
