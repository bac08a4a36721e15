#include "updater/updater_module.h"

#include <array>
#include <string_view>

namespace tavrin::updater {
namespace {

constexpr std::array<std::string_view, 4> kPageCommands = {"check", "download", "install",
                                                           "download_and_install"};

std::expected<void, app::Error> set_up(const app::AppHandle& app,
                                       const std::optional<nlohmann::json>& value) {
  if (!value) return std::unexpected(app::Error{"the updater module has no settings"});
  auto settings = parse_settings(*value);
  if (!settings) return std::unexpected(app::Error{settings.error().message});
  if (auto secure = check_endpoint_security(*settings); !secure) {
    return std::unexpected(app::Error{secure.error().message});
  }
  auto state = std::make_shared<ModuleState>();
  if (settings->allow_downgrades) state->version_comparator = any_difference_comparator();
  state->settings = std::move(*settings);
  app.manage(std::shared_ptr<const ModuleState>(std::move(state)));
  return {};
}

bool handle_command(app::Invocation& call) {
  for (auto name : kPageCommands) {
    if (call.command == name) {
      call.respond(std::unexpected(std::string("updates are managed by the shell")));
      return true;
    }
  }
  return false;
}

}  // namespace

app::ModuleRecord updater_module() {
  app::ModuleRecord record;
  record.name = "updater";
  record.setup = set_up;
  record.command_handler = handle_command;
  return record;
}

std::expected<Updater, Error> updater_from(const app::AppHandle& app) {
  auto state = app.state<const ModuleState>();
  if (!state) {
    return std::unexpected(
        Error{ErrorKind::kModuleMissing, "the updater module was not registered"});
  }
  const app::Context& context = app.context();
  UpdaterConfig config;
  config.settings = state->settings;
  config.headers = state->headers;
  config.version_comparator = state->version_comparator;
  config.current_version = context.package_info.version;
  config.args = app.args();
  config.product_name = context.package_info.name;
  config.before_exit = [app] { app.cleanup_before_exit(); };
  return Updater::create(std::move(config));
}

}  // namespace tavrin::updater
