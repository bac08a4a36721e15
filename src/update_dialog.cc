// The one place where the update check task meets the dialog service.
#include "page_services/dialog/dialog_service.h"
#include "src/update_task.h"

namespace tavrin::shell {

namespace dialog = page_services::dialog;

// The main window's label, for a question that should be modal to it.
constexpr char kMainWindow[] = "main";

Asker dialog_asker(const app::AppHandle& app) {
  return [app](const DialogQuestion& q) -> std::optional<bool> {
    dialog::DialogRequest request;
    request.message = q.message;
    request.title = q.title;
    request.kind = q.kind;
    request.buttons = dialog::buttons::OkCancelCustom{q.ok_label, q.cancel_label};
    if (q.owned_by_main_window) request.owner = app::WindowRef{kMainWindow};
    // No answer at all means the application is ending: the task stops.
    auto yes = dialog::ask(app, request);
    if (!yes) return std::nullopt;
    return *yes;
  };
}

}  // namespace tavrin::shell
