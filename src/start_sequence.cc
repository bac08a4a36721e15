#include "src/start_sequence.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/process.h"
#include "framework/core/threads.h"
#include "config/context_builder.h"
#include "config/embedded_config.h"
#include "src/lib/empty_modules.h"
#include "page_services/dialog/dialog_module.h"
#include "page_services/notification/notification_module.h"
#include "page_services/opener/opener_module.h"
#include "src/update_task.h"
#include "updater/updater_module.h"
#ifdef _WIN32
#include "framework/win32/instance_mutex.h"
#include "src/installed_identity.h"
#endif

namespace tavrin::shell {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr int kFatalStatus = 101;

// A fatal start-up failure's report: its lines on standard error, and in a
// message box where nobody would see them there.
void report_fatal(const std::vector<std::string>& lines) {
  for (const auto& line : lines) app::write_stderr_line(line);
  app::show_unseen_failure(std::string(config::kProductName), lines);
}

void prepare_main_thread() {
  app::install_stack_overflow_report();
  app::prepare_current_thread("main");
#ifdef SIGPIPE
  // A closed standard error pipe must not kill the process on write.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

app::AppBuilder assemble(std::vector<std::string> args) {
  auto builder = app::AppBuilder::create_default(std::move(args));
  builder.register_module(page_services::notification_module());
  builder.register_module(page_services::opener::opener_module());
  builder.register_module(push_module());
  builder.register_module(lock_module());
  builder.register_module(updater::updater_module());
  builder.register_module(page_services::dialog::dialog_module());
  builder.set_setup_hook([](const app::AppHandle& app) -> std::expected<void, app::Error> {
    // Detached: the task runs beside the event loop for the life of the process.
    start_update_task(app);
    return {};
  });
  return builder;
}

// Holds the context-building thread's outcome; filled once by that thread,
// emptied once by the main thread after the join.
using ContextSlot = std::shared_ptr<std::expected<app::Context, app::Error>>;

std::expected<app::Context, app::Error> build_context_on_own_thread() {
  auto slot = std::make_shared<std::expected<app::Context, app::Error>>(
      std::unexpected(app::Error{"the context-building thread did not finish"}));
  auto thread = app::start_thread("context-builder", kContextThreadStack,
                                  [slot]() mutable {
                                    *slot = config::build_application_context();
                                    slot.reset();
                                  });
  if (!thread) {
    return std::unexpected(
        app::Error{"unable to create thread with 8MiB stack: " + thread.error().message});
  }
  thread->join();
  if (!*slot) {
    report_fatal({"building the application context failed: " + slot->error().message,
                  "creating the generated application context failed fatally"});
    app::end_process(kFatalStatus);
  }
  return std::move(**slot);
}

}  // namespace

int process_entry(std::vector<std::string> args,
                  const std::function<void(app::AppBuilder&)>& customise) {
  prepare_main_thread();
#ifdef _WIN32
  // The uninstaller waits for the program to end by this. Without it the
  // shell still runs; the uninstaller then finds the files still in use.
  (void)win32::hold_instance_mutex(config::kIdentifier);
  adopt_installed_app_id();
#endif
  auto builder = assemble(std::move(args));
  if (customise) customise(builder);

  auto context = build_context_on_own_thread();
  if (!context) {
    report_fatal({context.error().message});
    return kFatalStatus;
  }
  auto application = std::move(builder).build(std::move(*context));
  if (!application) {
    report_fatal({"error while running Tavrin: " + application.error().message});
    return kFatalStatus;
  }
#ifdef _WIN32
  // Building made the event loop's apartment on this thread.
  serve_toast_activation();
#endif
  app::Error failure = std::move(*application).run();
  report_fatal({failure.message});
  return kFatalStatus;
}

}  // namespace tavrin::shell
