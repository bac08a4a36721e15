#include "src/update_task.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "framework/core/process.h"
#include "framework/core/runtime.h"
#include "updater/install/install.h"
#include "updater/release/packaging_marker.h"
#include "updater/updater_module.h"

namespace tavrin::shell {
namespace {

const std::string kPrefix = "[tavrin updater] ";

DialogQuestion install_question(const updater::Update& update) {
  return DialogQuestion{
      .title = "Update Tavrin",
      .message = "Tavrin " + update.version + " is ready to install (you have " +
                 update.current_version + ").\n\nTavrin will restart to finish.",
      .kind = DialogKind::kInfo,
      .ok_label = "Install and restart",
      .cancel_label = "Later",
      .owned_by_main_window = false,
  };
}

updater::install::InstallRequest install_request(const updater::Update& update) {
  return updater::install::InstallRequest{
      .product_name = update.product_name,
      .version = update.version,
      .install_mode = update.installer.install_mode,
      .installer_args = update.installer.installer_args,
      .relaunch = true,
      .process_args = update.args,
      .before_exit = update.before_exit,
      .bundle_type = update.bundle_type
                         ? std::string(updater::bundle_type_name(*update.bundle_type))
                         : std::string("unknown"),
      .executable = update.executable,
  };
}

}  // namespace

CycleOutcome run_cycle(const UpdateSteps& steps) {
  auto found = steps.check();
  if (!found) return {CycleEnd::kFailed, std::move(found.error().message)};
  if (!*found) return {CycleEnd::kNothing, {}};
  const updater::Update& update = **found;

  steps.write_line(kPrefix + update.version + " available (running " + update.current_version +
                   ")");
  auto package = steps.download(update);
  if (!package) return {CycleEnd::kFailed, std::move(package.error().message)};

  std::optional<bool> consent = steps.ask(install_question(update));
  if (!consent) return {CycleEnd::kTaskOver, {}};
  if (!*consent) return {CycleEnd::kPostponed, {}};

  auto installed = steps.install(update, *package);
  if (!installed) return {CycleEnd::kFailed, std::move(installed.error().message)};
  steps.restart();
  return {CycleEnd::kTaskOver, {}};
}

std::optional<std::chrono::seconds> finish_cycle(const UpdateSteps& steps,
                                                 const CycleOutcome& outcome) {
  switch (outcome.end) {
    case CycleEnd::kNothing:
      return kPauseAfterCycle;
    case CycleEnd::kPostponed:
      return kPauseAfterLater;
    case CycleEnd::kFailed:
      steps.write_line(kPrefix + outcome.error);
      return kPauseAfterCycle;
    case CycleEnd::kTaskOver:
      break;
  }
  return std::nullopt;
}

asio::awaitable<void> update_task(UpdateSteps steps, Sleeper sleep) {
  co_await sleep(kFirstCheckDelay);
  for (;;) {
    // Each cycle starts from nothing: the steps build a fresh updater.
    auto pause = finish_cycle(steps, run_cycle(steps));
    if (!pause) co_return;
    co_await sleep(*pause);
  }
}

Sleeper timer_sleeper() {
  return [](std::chrono::seconds duration) -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    // Nobody cancels the timer; the error code only keeps exceptions out.
    asio::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  };
}

UpdateSteps steps_for(app::AppHandle app, Asker ask) {
  UpdateSteps steps;
  steps.check = [app]() -> std::expected<std::optional<updater::Update>, updater::Error> {
    auto fresh = updater::updater_from(app);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    return fresh->check();
  };
  steps.download = [](const updater::Update& update) { return updater::download(update); };
  steps.ask = std::move(ask);
  steps.install = [](const updater::Update& update, const updater::PackageBytes& package) {
    return updater::install::install(install_request(update), package.bytes());
  };
  steps.restart = [app] { app.request_restart(); };
  steps.write_line = [](const std::string& line) { app::write_stderr_line(line); };
  return steps;
}

void start_update_task(const app::AppHandle& app) {
  app::Runtime::shared().spawn(update_task(steps_for(app, dialog_asker(app)), timer_sleeper()));
}

}  // namespace tavrin::shell
