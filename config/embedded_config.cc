#include "config/embedded_config.h"

#include <string>

namespace tavrin::config {
namespace {

app::WindowConfig main_window() {
  app::WindowConfig w;
  w.label = "main";
  w.url = app::AppPath{"index.html"};
  w.title = std::string(kProductName);
  w.width = 1360;
  w.height = 860;
  w.min_width = 800;
  w.min_height = 600;
  w.background_color = app::Rgba{255, 255, 255, 255};
  return w;
}

nlohmann::json updater_settings(std::string_view origin, std::string_view pubkey) {
  return nlohmann::json{
      {"endpoints", nlohmann::json::array({std::string(origin) + "/downloads/latest.json"})},
      {"pubkey", std::string(pubkey)},
      {"windows", {{"installMode", "passive"}}},
  };
}

}  // namespace

std::expected<app::AppConfig, app::Error> make_embedded_config(std::string_view service_origin,
                                                               std::string_view version,
                                                               std::string_view updater_pubkey) {
  app::AppConfig c;
  c.product_name = std::string(kProductName);
  c.version = std::string(version);
  c.identifier = std::string(kIdentifier);

  const std::string frontend = std::string(service_origin) + "/app";
  auto base = url::parse(frontend);
  if (!base) {
    return std::unexpected(
        app::Error{"invalid frontend base URL '" + frontend + "': " + base.error().reason});
  }
  c.frontend_base_url = std::move(*base);

  c.windows.push_back(main_window());
  c.with_global_page_api = true;
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.plugins.emplace("updater", updater_settings(service_origin, updater_pubkey));
  return c;
}

}  // namespace tavrin::config
