// The one place where the update check task meets the dialog service.
//
// TODO(dialog service): the service has not landed yet. Until it does, no
// question can be answered, which the task treats like a service that is
// shutting down: it ends after announcing and downloading the first newer
// release. Replace the body with a blocking message-dialog request to the
// service (title, message, kind, OkCancelCustom labels, no owner).
#include "update_task.h"

namespace tavrin::shell {

Asker dialog_asker(const app::AppHandle&) {
  return [](const DialogQuestion&) -> std::optional<bool> { return std::nullopt; };
}

}  // namespace tavrin::shell
