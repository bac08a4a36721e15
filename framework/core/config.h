// The application configuration the framework reads: identity, front end,
// windows, security settings, switches and module settings. Built once by
// the application-context builder and read-only afterwards, so it may be
// read from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "standards/url/url.h"

namespace tavrin::app {

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const Rgba&) const = default;
};

// A window's start page: a path inside the app, resolved against the
// frontend base URL, or an absolute URL.
struct AppPath {
  std::string path;
};
using StartPage = std::variant<AppPath, url::Url>;

enum class Theme { kSystem, kLight, kDark };

struct WindowConfig {
  std::string label = "main";
  StartPage url = AppPath{"index.html"};
  std::string title = "";
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<Rgba> background_color;
  bool create = true;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool visible_on_all_workspaces = false;
  bool drag_drop_enabled = true;
  Theme theme = Theme::kSystem;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> additional_browser_args;
  std::optional<std::string> data_directory;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  std::optional<bool> devtools;
};

enum class BridgePattern { kDirect };

struct SecurityConfig {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_prototype = false;
  bool disable_asset_policy_rewrite = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_allowed_paths;
  BridgePattern pattern = BridgePattern::kDirect;
  std::map<std::string, std::string> extra_response_headers;
};

struct AppConfig {
  // Identity.
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> main_binary_name;

  // Front end.
  std::optional<url::Url> frontend_base_url;
  std::optional<url::Url> dev_url;

  std::vector<WindowConfig> windows;
  SecurityConfig security;

  // Application-wide switches.
  bool with_global_page_api = false;
  bool tray_icon = false;
  bool gtk_application_id = false;

  // Packaging: icon files of the build, in order.
  std::vector<std::string> bundle_icons;

  // Module name → its settings value.
  std::map<std::string, nlohmann::json> plugins;
};

}  // namespace tavrin::app
