#include <gtest/gtest.h>

#include "framework/core/app.h"
#include "config/context_builder.h"
#include "config/embedded_config.h"

namespace tavrin::config {
namespace {

constexpr std::string_view kOrigin = "https://workspace.example.com";

DeploymentSettings settings(std::string_view origin = kOrigin,
                            std::string_view version = "1.4.0") {
  return {origin, version, "cHVia2V5"};
}

TEST(Context, MainWindowOpensTheWorkspaceAtItsSize) {
  auto ctx = build_application_context(settings());
  ASSERT_TRUE(ctx.has_value()) << ctx.error().message;
  ASSERT_EQ(ctx->config.windows.size(), 1u);
  const auto& w = ctx->config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Tavrin");
  EXPECT_EQ(w.width, 1360);
  EXPECT_EQ(w.height, 860);
  EXPECT_EQ(w.min_width, 800);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  EXPECT_TRUE(w.create && w.resizable && w.maximizable && w.visible);
  EXPECT_EQ(w.background_color, (app::Rgba{255, 255, 255, 255}));
  auto start = app::resolve_start_page(ctx->config, w.url);
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(*start, "https://workspace.example.com/app");
}

TEST(Context, OnlyTheUpdaterHasSettingsAndExactlyItsThreeKeys) {
  auto ctx = build_application_context(settings());
  ASSERT_TRUE(ctx.has_value());
  ASSERT_EQ(ctx->config.plugins.size(), 1u);
  const auto& updater = ctx->config.plugins.at("updater");
  EXPECT_EQ(updater, (nlohmann::json{
                         {"endpoints", {"https://workspace.example.com/downloads/latest.json"}},
                         {"pubkey", "cHVia2V5"},
                         {"windows", {{"installMode", "passive"}}},
                     }));
}

TEST(Context, IdentityPackageAndScripts) {
  auto ctx = build_application_context(settings());
  ASSERT_TRUE(ctx.has_value());
  EXPECT_EQ(ctx->config.identifier, "com.tavrinco.desktop");
  EXPECT_EQ(ctx->config.product_name, "Tavrin");
  EXPECT_TRUE(ctx->config.with_global_page_api);
  EXPECT_FALSE(ctx->config.security.content_security_policy.has_value());
  EXPECT_TRUE(ctx->local_assets.empty());
  EXPECT_EQ(ctx->package_info.name, "Tavrin");
  EXPECT_EQ(ctx->package_info.version.to_string(), "1.4.0");
  EXPECT_EQ(ctx->package_info.description, "Tavrin, your business workspace");
  EXPECT_EQ(ctx->package_info.package_name, "tavrin-desktop");
  EXPECT_EQ(ctx->package_info.authors, "");
  std::vector<std::string> names;
  for (const auto& s : ctx->page_api_scripts) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"core", "dialog", "notification", "opener", "updater"}));
  EXPECT_EQ(ctx->config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
}

TEST(Context, DefaultWindowIconComesFromTheEmbeddedIconFile) {
  auto ctx = build_application_context(settings());
  ASSERT_TRUE(ctx.has_value());
  ASSERT_TRUE(ctx->default_window_icon.has_value());
  EXPECT_EQ(ctx->default_window_icon->width, 32u);
  EXPECT_EQ(ctx->default_window_icon->rgba.size(), 32u * 32u * 4u);
  // Transparent corners, opaque middle.
  EXPECT_EQ(ctx->default_window_icon->rgba[3], 0);
  EXPECT_EQ(ctx->default_window_icon->rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(Context, CarriesThePermissionDataForItsOrigin) {
  auto ctx = build_application_context(settings());
  ASSERT_TRUE(ctx.has_value());
  ASSERT_NE(ctx->permissions, nullptr);
  EXPECT_EQ(ctx->permissions->admission.size(), 17u);
  ASSERT_TRUE(ctx->permissions->scopes.contains(1));
  EXPECT_EQ(nlohmann::json(ctx->permissions->scopes.at(1).allow),
            nlohmann::json::parse(R"([{"url":"https://workspace.example.com/api/mail/connect/*"}])"));
}

TEST(Context, MalformedLiteralsAreFatal) {
  // A URL, but not a URL pattern: "(" opens a group that never closes.
  EXPECT_FALSE(build_application_context(settings("https://workspace.example.com/(")).has_value());
  EXPECT_FALSE(build_application_context(settings("https://exa mple.com")).has_value());
  EXPECT_FALSE(build_application_context(settings("no-scheme")).has_value());
  EXPECT_FALSE(build_application_context(settings(kOrigin, "1.4")).has_value());
  EXPECT_FALSE(build_application_context(settings(kOrigin, "v1.4.0")).has_value());
}

}  // namespace
}  // namespace tavrin::config
