#include "page_services/dialog/dialog_service.h"

#include <algorithm>
#include <optional>

namespace tavrin::page_services::dialog {

// The one-slot channel between the event loop and a waiting caller. The
// first value put in wins; later ones are dropped.
struct DialogService::Slot {
  std::mutex mutex;
  std::condition_variable filled;
  std::optional<std::expected<DialogAnswer, DialogError>> value;

  void put(std::expected<DialogAnswer, DialogError> v) {
    std::lock_guard lock(mutex);
    if (value) return;
    value = std::move(v);
    filled.notify_all();
  }
  bool has_value() {
    std::lock_guard lock(mutex);
    return value.has_value();
  }
  std::expected<DialogAnswer, DialogError> take() {
    std::unique_lock lock(mutex);
    filled.wait(lock, [&] { return value.has_value(); });
    return std::move(*value);
  }
};

DialogService::DialogService(std::shared_ptr<DialogPresenter> presenter)
    : presenter_(std::move(presenter)) {}

std::expected<DialogAnswer, DialogError> DialogService::show(const app::AppHandle& app,
                                                             const DialogRequest& request) {
  // Waiting here would stop the very loop that has to show the dialog.
  if (app.on_loop_thread()) return DialogAnswer::cancel();

  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return std::unexpected(DialogError::kShuttingDown);
    waiting_.push_back(slot);
  }
  DialogForm form{.title = request.title.value_or(app.context().package_info.name),
                  .message = request.message,
                  .kind = request.kind,
                  .set = request.buttons,
                  .buttons = buttons_of(request.buttons),
                  .owner = request.owner};
  app.run_on_loop([presenter = presenter_, slot, form = std::move(form),
                   set = request.buttons]() mutable {
    // Shut down while this task waited in the loop's queue.
    if (slot->has_value()) return;
    presenter->present(std::move(form),
                       [slot, set = std::move(set)](int id) { slot->put(answer_for(set, id)); });
  });

  auto result = slot->take();
  std::lock_guard lock(mutex_);
  std::erase(waiting_, slot);
  return result;
}

void DialogService::shut_down() {
  std::vector<std::shared_ptr<Slot>> waiting;
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return;
    shut_down_ = true;
    waiting = waiting_;
  }
  // Before the dialogs close, so that their Cancel does not reach anyone.
  for (auto& slot : waiting) slot->put(std::unexpected(DialogError::kShuttingDown));
  presenter_->close_all();
}

std::expected<DialogAnswer, DialogError> show(const app::AppHandle& app,
                                              const DialogRequest& request) {
  auto service = app.state<DialogService>();
  if (!service) return std::unexpected(DialogError::kNoDialogModule);
  return service->show(app, request);
}

std::expected<bool, DialogError> ask(const app::AppHandle& app, const DialogRequest& request) {
  auto answer = show(app, request);
  if (!answer) return std::unexpected(answer.error());
  return affirmative(*answer, request.buttons);
}

}  // namespace tavrin::page_services::dialog
