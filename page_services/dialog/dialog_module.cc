#include "page_services/dialog/dialog_module.h"

#include "framework/core/command.h"
#include "page_services/dialog/dialog_args.h"
#include "page_services/dialog/tavrin_dialog_core_embedded.h"

namespace tavrin::page_services::dialog {
namespace {

app::CommandTable commands(std::shared_ptr<DialogService> service) {
  app::CommandTable table;
  table.add(
      "message",
      [service](const app::CommandCall& call, std::string message,
                std::optional<std::string> title, std::optional<DialogKind> kind,
                std::optional<ButtonSet> buttons) -> app::CommandResult {
        if (!call.app) return std::unexpected(std::string("no application to show a dialog in"));
        DialogRequest request;
        request.message = std::move(message);
        request.title = std::move(title);
        request.kind = kind.value_or(DialogKind::kInfo);
        request.buttons = std::move(buttons).value_or(buttons::Ok{});
        // A page's dialog belongs to the page's window.
        if (!call.window.label.empty()) request.owner = call.window;
        auto answer = service->show(*call.app, request);
        if (!answer) return std::unexpected(error_text(answer.error()));
        return answer_text(*answer);
      },
      app::Param<std::string>{"message"}, app::Param<std::optional<std::string>>{"title"},
      app::Param<std::optional<DialogKind>>{"kind"},
      app::Param<std::optional<ButtonSet>>{"buttons"});
  // The pickers exist so that the command surface is whole; the permission
  // policy refuses both before they could run.
  table.add(
      "open",
      [](const app::CommandCall&, OpenFileOptions) -> app::CommandResult {
        return std::unexpected(std::string("file pickers are not available in this program"));
      },
      app::Param<OpenFileOptions>{"options"});
  table.add(
      "save",
      [](const app::CommandCall&, SaveFileOptions) -> app::CommandResult {
        return std::unexpected(std::string("file pickers are not available in this program"));
      },
      app::Param<SaveFileOptions>{"options"});
  return table;
}

}  // namespace

std::string_view init_script() { return embedded::kInitScript; }

std::string error_text(DialogError error) {
  switch (error) {
    case DialogError::kNoDialogModule:
      return "the dialog service is not running";
    case DialogError::kShuttingDown:
      break;
  }
  return "the application is ending: no dialog can be shown";
}

app::ModuleRecord dialog_module(std::shared_ptr<DialogPresenter> presenter) {
  auto service = std::make_shared<DialogService>(std::move(presenter));
  app::ModuleRecord m;
  m.name = "dialog";
  m.init_script = std::string(init_script());
  m.command_handler = commands(service).handler();
  m.setup = [service](const app::AppHandle& app,
                      const std::optional<nlohmann::json>&) -> std::expected<void, app::Error> {
    app.manage(service);
    return {};
  };
  // Once the loop has ended nobody can answer: waiting callers are told.
  m.on_event = [service](const app::AppHandle&, app::RunEvent event) {
    if (event == app::RunEvent::kExit) service->shut_down();
  };
  // The exit clean-up (also run before an update's installer starts).
  m.on_drop = [service] { service->shut_down(); };
  return m;
}

}  // namespace tavrin::page_services::dialog
