// The `updater` module inside an application (headless backend): its
// set-up refuses insecure endpoints with the exact text, keeps its state
// with the application, and the update check can obtain fresh updaters.
#include <gtest/gtest.h>

#include "updater/updater_module.h"

namespace tavrin::updater {
namespace {

using json = nlohmann::json;

app::Context context_with(std::optional<json> settings) {
  app::Context context;
  context.config.identifier = "com.tavrinco.desktop";
  if (settings) context.config.plugins.emplace("updater", *settings);
  context.package_info.name = "Tavrin";
  context.package_info.version = semver::Version(1, 4, 0);
  context.package_info.package_name = "tavrin-desktop";
  return context;
}

std::expected<app::App, app::Error> build(std::optional<json> settings) {
  auto builder = app::AppBuilder::create_default({"/opt/tavrin/tavrin-desktop", "--flag"});
  builder.register_module(updater_module());
  return std::move(builder).build(context_with(std::move(settings)));
}

json settings_with(std::vector<std::string> endpoints) {
  return {{"endpoints", std::move(endpoints)},
          {"pubkey", "cHVia2V5"},
          {"windows", {{"installMode", "passive"}}}};
}

TEST(UpdaterModule, SetUpRefusesAnEndpointThatIsNotHttps) {
  auto app = build(settings_with({"http://workspace.tavrin.test/downloads/latest.json"}));
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error().message,
            "failed to initialise module `updater`: The configured updater endpoint must use a "
            "secure protocol like `https`.");
}

TEST(UpdaterModule, SetUpRefusesSettingsThatDoNotFitAndMissingSettings) {
  auto bad = build(json{{"endpoints", "https://x.test/"}, {"pubkey", "k"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message,
            "failed to initialise module `updater`: invalid type for updater setting "
            "`endpoints`: expected a list of strings, found a string");
  auto none = build(std::nullopt);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message,
            "failed to initialise module `updater`: the updater module has no settings");
}

TEST(UpdaterModule, InsecureTransportCanBeAllowedExplicitly) {
  json settings = settings_with({"http://workspace.tavrin.test/downloads/latest.json"});
  settings["dangerous-insecure-transport-protocol"] = true;
  auto app = build(settings);
  ASSERT_TRUE(app.has_value()) << app.error().message;
}

TEST(UpdaterModule, KeepsItsStateAndHandsOutFreshUpdaters) {
  auto app = build(settings_with({"https://workspace.tavrin.test/downloads/latest.json"}));
  ASSERT_TRUE(app.has_value()) << app.error().message;
  const app::AppHandle handle = app->handle();
  auto state = handle.state<const ModuleState>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->settings.pubkey, "cHVia2V5");
  EXPECT_TRUE(state->headers.empty());
  EXPECT_FALSE(state->version_comparator.has_value());

  for (int cycle = 0; cycle < 2; ++cycle) {
    auto updater = updater_from(handle);
    ASSERT_TRUE(updater.has_value()) << updater.error().message;
    const UpdaterConfig& config = updater->config();
    ASSERT_EQ(config.settings.endpoints.size(), 1u);
    EXPECT_EQ(config.settings.endpoints[0].href(),
              "https://workspace.tavrin.test/downloads/latest.json");
    EXPECT_EQ(config.current_version.to_string(), "1.4.0");
    EXPECT_EQ(config.product_name, "Tavrin");
    EXPECT_EQ(config.args, (std::vector<std::string>{"/opt/tavrin/tavrin-desktop", "--flag"}));
    EXPECT_TRUE(config.before_exit != nullptr);
    EXPECT_EQ(config.limits.stall_timeout, std::chrono::seconds(60));
    EXPECT_FALSE(config.timeout.has_value());
    EXPECT_TRUE(std::holds_alternative<SystemProxy>(config.proxy));
  }
}

TEST(UpdaterModule, AllowDowngradesInstallsTheAnyDifferenceComparator) {
  json settings = settings_with({"https://u.test/latest.json"});
  settings["allowDowngrades"] = true;
  auto app = build(settings);
  ASSERT_TRUE(app.has_value()) << app.error().message;
  auto state = app->handle().state<const ModuleState>();
  ASSERT_TRUE(state && state->version_comparator);
  Manifest older;
  older.version = semver::Version(1, 3, 0);
  EXPECT_TRUE((*state->version_comparator)(semver::Version(1, 4, 0), older));
}

TEST(UpdaterModule, WithoutEndpointsNoUpdaterCanBeObtained) {
  auto app = build(settings_with({}));
  ASSERT_TRUE(app.has_value()) << app.error().message;
  auto updater = updater_from(app->handle());
  ASSERT_FALSE(updater.has_value());
  EXPECT_EQ(updater.error().message, "Updater does not have any endpoints set.");
}

TEST(UpdaterModule, PageCommandsAreRefusedAndOthersNotTaken) {
  const app::ModuleRecord record = updater_module();
  EXPECT_EQ(record.name, "updater");
  EXPECT_FALSE(record.init_script.has_value());
  for (const char* command : {"check", "download", "install", "download_and_install"}) {
    std::optional<std::expected<json, std::string>> answer;
    app::Invocation call;
    call.module = "updater";
    call.command = command;
    call.respond = [&](std::expected<json, std::string> result) { answer = std::move(result); };
    EXPECT_TRUE(record.command_handler(call)) << command;
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
  }
  app::Invocation other;
  other.module = "updater";
  other.command = "checkNow";
  other.respond = [](std::expected<json, std::string>) { ADD_FAILURE() << "answered"; };
  EXPECT_FALSE(record.command_handler(other));
}

}  // namespace
}  // namespace tavrin::updater
