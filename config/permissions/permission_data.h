// The shell's permission data: its capability resolved against the module
// manifests, patterns compiled. Built once at start; a pattern that does
// not compile is a fatal start-up failure for the caller.
#pragma once

#include <expected>
#include <string_view>

#include "framework/policy/acl.h"
#include "framework/policy/error.h"

namespace tavrin::config {

std::expected<acl::PermissionData, acl::Error> make_permission_data(
    std::string_view service_origin);

}  // namespace tavrin::config
