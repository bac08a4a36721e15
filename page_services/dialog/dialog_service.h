// The dialog service: shows a native message dialog on behalf of host code
// and waits for the user's answer. The dialog module keeps one instance in
// the application's state.
//
//   auto answer = dialog::ask(app, {.message = "...", .buttons = ...});
//   if (!answer) -> the application is ending (or has no dialog module)
//   else *answer  -> the user's yes/no outcome
//
// A call blocks only the calling thread: the request is handed to the event
// loop, which shows the dialog and keeps running, and the answer comes back
// over a one-slot channel. Requests made at the same time give independent
// dialogs. A call made on the event-loop thread itself cannot wait for the
// loop and answers Cancel at once, showing nothing.
#pragma once

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/core/app.h"
#include "page_services/dialog/dialog_presenter.h"
#include "page_services/dialog/dialog_request.h"

namespace tavrin::page_services::dialog {

enum class DialogError {
  // The application is ending: no dialog can be shown or answered any more.
  kShuttingDown,
  // The application was built without the dialog module.
  kNoDialogModule,
};

class DialogService {
 public:
  explicit DialogService(std::shared_ptr<DialogPresenter> presenter);

  // Any thread; blocks until the user answers (see the header comment).
  std::expected<DialogAnswer, DialogError> show(const app::AppHandle& app,
                                                const DialogRequest& request);

  // Ends the service: waiting callers get kShuttingDown at once, later
  // calls too, and open dialogs are closed. Event-loop thread (also after
  // the loop has ended); later calls do nothing.
  void shut_down();

  DialogService(const DialogService&) = delete;
  DialogService& operator=(const DialogService&) = delete;

 private:
  struct Slot;

  std::shared_ptr<DialogPresenter> presenter_;
  std::mutex mutex_;
  bool shut_down_ = false;
  std::vector<std::shared_ptr<Slot>> waiting_;
};

// The running application's dialog service: show() of the instance the
// dialog module keeps, or kNoDialogModule.
std::expected<DialogAnswer, DialogError> show(const app::AppHandle& app,
                                              const DialogRequest& request);

// show(), read as the yes/no outcome of the request's button set.
std::expected<bool, DialogError> ask(const app::AppHandle& app, const DialogRequest& request);

}  // namespace tavrin::page_services::dialog
