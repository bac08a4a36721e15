#include "config/permissions/permission_data.h"

#include "framework/policy/capability.h"
#include "config/permissions/module_manifests.h"
#include "config/permissions/shell_capability.h"

namespace tavrin::config {

std::expected<acl::PermissionData, acl::Error> make_permission_data(
    std::string_view service_origin) {
  return acl::resolve(shell_capability(service_origin), module_manifests());
}

}  // namespace tavrin::config
