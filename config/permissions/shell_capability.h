// The one capability the shell grants: the window "main", on the shell's
// local pages and on the hosted workspace's origin, may use notifications
// and open the mail-account connection URLs of the service.
#pragma once

#include <string_view>

#include "framework/policy/capability.h"

namespace tavrin::config {

// `service_origin` is scheme, host and optional port, without a path.
acl::Capability shell_capability(std::string_view service_origin);

}  // namespace tavrin::config
