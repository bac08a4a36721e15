// A capability as authored, and its resolution into permission data.
//
// resolve() turns one capability into the tables the admission check reads:
//   - each granted reference "<module>:<identifier>" names a permission or a
//     permission set of that module's manifest ("<module>:default" is the
//     default set); sets expand recursively, in order, each permission once
//     per grant; a reference inside a set without a module prefix stays in
//     the set's module;
//   - every command a reached permission allows gets a row in the admission
//     table (every command it denies, one in the deny table), keyed by the
//     full command string "plugin:<name>|<command>", where <name> is the
//     module key without its "core:" prefix ("core:path" → "path");
//   - each row gets one entry per execution context, local first (when the
//     capability covers local pages), then the remote URL patterns in order,
//     each entry with all the capability's window and webview patterns;
//   - the scope entries of a reached permission (its own and the grant's)
//     are stored under the next scope number, counting from 1, and the
//     permission's entries carry that number; a permission with scope
//     entries but no commands adds them to its module's global scope.
// Label patterns compile as globs; remote URL patterns as URL patterns in
// constructor-string form with unset or empty search and hash, and unset,
// empty or "/" pathname, made "*". Any pattern that does not compile, and
// any reference that names nothing, fails the whole resolution.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/policy/acl.h"
#include "framework/policy/error.h"

namespace tavrin::acl {

// One granted permission or set, optionally narrowed by scope entries.
struct Grant {
  std::string permission;  // "<module>:<identifier>", e.g. "opener:allow-open-url"
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;   // label patterns
  std::vector<std::string> webviews;  // label patterns
  bool local = false;                 // covers the shell's local pages
  std::vector<std::string> remote_urls;  // URL patterns, in order
  std::vector<Grant> permissions;
};

std::expected<PermissionData, Error> resolve(const Capability& capability,
                                             const std::map<std::string, Manifest>& manifests);

}  // namespace tavrin::acl
