// The permission manifests of the modules the shell carries: what each
// module's permissions and default set would grant. A manifest grants
// nothing by itself; only the shell capability's grants reach the policy.
#pragma once

#include <map>
#include <string>

#include "framework/policy/acl.h"

namespace tavrin::config {

// Keyed by module: "notification", "opener", ..., and the general-purpose
// modules as "core" and "core:<name>".
std::map<std::string, acl::Manifest> module_manifests();

}  // namespace tavrin::config
