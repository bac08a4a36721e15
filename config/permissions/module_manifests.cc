#include "config/permissions/module_manifests.h"

#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::config {
namespace {

using Commands = std::vector<std::string_view>;

// "allow-" or "deny-" and the command name with hyphens for underscores.
std::string permission_id(std::string_view verdict, std::string_view command) {
  std::string id = std::string(verdict) + "-";
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

// Every command of a module gets an "allow-" and a "deny-" permission of its
// own, so a capability can grant or refuse them one by one.
acl::Manifest per_command(const Commands& commands) {
  acl::Manifest m;
  for (std::string_view command : commands) {
    acl::Permission allow;
    allow.identifier = permission_id("allow", command);
    allow.commands_allow = {std::string(command)};
    acl::Permission deny;
    deny.identifier = permission_id("deny", command);
    deny.commands_deny = {std::string(command)};
    m.permissions.emplace(allow.identifier, std::move(allow));
    m.permissions.emplace(deny.identifier, std::move(deny));
  }
  return m;
}

acl::PermissionSet default_set(std::string description, std::vector<std::string> members) {
  return acl::PermissionSet{"default", std::move(description), std::move(members)};
}

std::vector<std::string> allow_all(const Commands& commands) {
  std::vector<std::string> ids;
  for (std::string_view command : commands) ids.push_back(permission_id("allow", command));
  return ids;
}

// A module whose default set allows the commands in `by_default`.
acl::Manifest module(const Commands& commands, std::string description,
                     const Commands& by_default) {
  acl::Manifest m = per_command(commands);
  m.default_set = default_set(std::move(description), allow_all(by_default));
  return m;
}

acl::Manifest notification() {
  // The default set's order is the order the page API documents them in.
  const Commands kDefault = {
      "is_permission_granted", "request_permission", "notify",      "register_action_types",
      "register_listener",     "cancel",             "get_pending", "remove_active",
      "get_active",            "check_permissions",  "show",        "batch",
      "list_channels",         "delete_channel",     "create_channel", "permission_state",
  };
  return module(kDefault, "Show notifications, ask for and query the permission, manage channels",
                kDefault);
}

acl::Manifest opener() {
  return module({"open_url", "open_path", "reveal_item_in_dir"},
                "Open URLs in their default handler and reveal files in the file manager",
                {"open_url", "reveal_item_in_dir"});
}

acl::Manifest dialog() {
  const Commands kCommands = {"message", "open", "save"};
  return module(kCommands, "Message boxes and file pickers", kCommands);
}

acl::Manifest updater() {
  const Commands kCommands = {"check", "download", "install", "download_and_install"};
  return module(kCommands, "Check for, download and install updates", kCommands);
}

// The general-purpose modules. Their default sets hold what a page could
// use without changing anything outside itself.
acl::Manifest core() {
  acl::Manifest m;
  m.default_set = default_set(
      "The default sets of the general-purpose modules",
      {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
       "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
       "core:tray:default"});
  return m;
}

acl::Manifest core_app() {
  return module({"version", "name", "identifier", "app_show", "app_hide", "default_window_icon"},
                "Read the application's name, version and identifier",
                {"version", "name", "identifier", "default_window_icon"});
}

acl::Manifest core_event() {
  const Commands kCommands = {"listen", "unlisten", "emit", "emit_to"};
  return module(kCommands, "Listen to and emit events", kCommands);
}

acl::Manifest core_image() {
  const Commands kCommands = {"new", "from_bytes", "from_path", "rgba", "size"};
  return module(kCommands, "Make and read images", kCommands);
}

acl::Manifest core_menu() {
  const Commands kCommands = {"new",    "append", "prepend", "insert",         "remove",
                                  "items",  "get",    "popup",   "set_as_app_menu", "set_as_window_menu"};
  return module(kCommands, "Build and show menus", kCommands);
}

acl::Manifest core_path() {
  const Commands kCommands = {"resolve_directory", "resolve", "normalize", "join",
                                  "dirname",           "extname", "basename",  "is_absolute"};
  return module(kCommands, "Resolve and take apart file system paths", kCommands);
}

acl::Manifest core_resources() {
  return module({"close"}, "Release resources the page holds", {"close"});
}

acl::Manifest core_tray() {
  return module({"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                 "set_title", "set_visible"},
                "Look up tray icons", {"get_by_id"});
}

acl::Manifest core_webview() {
  return module({"create_webview", "create_webview_window", "get_all_webviews", "webview_position",
                 "webview_size", "set_webview_position", "set_webview_size", "set_webview_focus",
                 "webview_close", "print"},
                "Read web view positions and sizes",
                {"get_all_webviews", "webview_position", "webview_size"});
}

acl::Manifest core_window() {
  return module({"create",        "close",         "destroy",        "show",         "hide",
                 "minimize",      "maximize",      "unmaximize",     "set_title",    "title",
                 "set_size",      "inner_size",    "outer_size",     "set_position", "inner_position",
                 "outer_position", "is_visible",   "is_maximized",   "is_minimized", "is_fullscreen",
                 "scale_factor",  "set_focus",     "start_dragging"},
                "Read window state",
                {"title", "inner_size", "outer_size", "inner_position", "outer_position",
                 "is_visible", "is_maximized", "is_minimized", "is_fullscreen", "scale_factor"});
}

}  // namespace

std::map<std::string, acl::Manifest> module_manifests() {
  std::map<std::string, acl::Manifest> manifests;
  manifests.emplace("core", core());
  manifests.emplace("core:app", core_app());
  manifests.emplace("core:event", core_event());
  manifests.emplace("core:image", core_image());
  manifests.emplace("core:menu", core_menu());
  manifests.emplace("core:path", core_path());
  manifests.emplace("core:resources", core_resources());
  manifests.emplace("core:tray", core_tray());
  manifests.emplace("core:webview", core_webview());
  manifests.emplace("core:window", core_window());
  manifests.emplace("dialog", dialog());
  manifests.emplace("notification", notification());
  manifests.emplace("opener", opener());
  // Modules without commands: nothing to grant.
  manifests.emplace("tavrin-lock", acl::Manifest{});
  manifests.emplace("tavrin-push", acl::Manifest{});
  manifests.emplace("updater", updater());
  return manifests;
}

}  // namespace tavrin::config
