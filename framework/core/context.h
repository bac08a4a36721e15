// The application context: everything the framework is given at start.
// Built once on the context-building thread, then moved to the framework,
// which keeps it for the life of the process; read-only after that.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/policy/acl.h"
#include "framework/core/config.h"
#include "framework/core/icon.h"
#include "standards/semver/semver.h"

namespace tavrin::app {

struct PackageInfo {
  std::string name;
  semver::Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// A named script added to every page of every window, before the page's
// own scripts.
struct PageScript {
  std::string name;
  std::string source;
};

struct Context {
  AppConfig config;
  PackageInfo package_info;
  std::optional<Icon> default_window_icon;
  std::optional<Icon> app_icon;
  std::vector<PageScript> page_api_scripts;
  // Files served from the shell's own local origin: none, the window shows
  // a remote page only.
  std::vector<std::string> local_assets;
  // The resolved permission policy, shared with the command bridge. Set by
  // the context builder; a context without it admits no page command.
  std::shared_ptr<const acl::PermissionData> permissions;
};

}  // namespace tavrin::app
