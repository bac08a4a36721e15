#include "page_services/notification/notification_module.h"

#include <utility>

#include "framework/core/command.h"
#include "framework/core/runtime.h"
#include "page_services/notification/notification_options.h"
#include "page_services/notification/tavrin_notification_core_embedded.h"

namespace tavrin::page_services {
namespace {

using notification::NotificationOptions;

// Permission is never asked of the user on this platform.
app::CommandResult request_permission(const app::CommandCall&) { return "granted"; }
app::CommandResult is_permission_granted(const app::CommandCall&) { return true; }

}  // namespace

std::string_view notification::init_script() { return notification::embedded::kInitScript; }

app::ModuleRecord notification_module(std::shared_ptr<notification::Notifier> notifier) {
  app::CommandTable commands;
  // None of them waits: the toast is shown from the runtime, after the
  // answer. So they run on the event-loop thread.
  commands
      .add_on_loop(
          "notify",
          [notifier](const app::CommandCall&, NotificationOptions options) -> app::CommandResult {
            // Answered at once; nobody waits for the toast.
            app::Runtime::shared().post(
                [notifier, toast = notification::make_toast(options)] { notifier->show(toast); });
            return nullptr;
          },
          app::Param<NotificationOptions>{"options"})
      .add_on_loop("request_permission", request_permission)
      .add_on_loop("is_permission_granted", is_permission_granted);

  app::ModuleRecord m;
  m.name = "notification";
  m.init_script = std::string(notification::init_script());
  m.command_handler = std::move(commands).handler();
  return m;
}

}  // namespace tavrin::page_services
