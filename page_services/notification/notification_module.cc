#include "page_services/notification/notification_module.h"

#include "app/command.h"

namespace tavrin::page_services {
namespace {

app::CommandResult notify(const app::CommandCall&, const app::JsonObject&) {
  return nullptr;
}

// Permission is never asked of the user on this platform.
app::CommandResult request_permission(const app::CommandCall&) { return "granted"; }
app::CommandResult is_permission_granted(const app::CommandCall&) { return true; }

}  // namespace

app::ModuleRecord notification_module() {
  app::CommandTable commands;
  commands.add("notify", notify, app::Param<app::JsonObject>{"options"})
      .add("request_permission", request_permission)
      .add("is_permission_granted", is_permission_granted);

  app::ModuleRecord m;
  m.name = "notification";
  m.command_handler = std::move(commands).handler();
  return m;
}

}  // namespace tavrin::page_services
