// The platform part of the dialog service: shows one dialog and reports the
// button identity it ended with. Each platform has one form (GTK here; a
// task dialog on Windows).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/module.h"
#include "page_services/dialog/dialog_request.h"

namespace tavrin::page_services::dialog {

// A request made ready to show: title resolved, buttons laid out.
struct DialogForm {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::kInfo;
  ButtonSet set;
  std::vector<DialogButton> buttons;  // the set's, in the order shown
  std::optional<app::WindowRef> owner;
};

class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;

  // Event-loop thread. Shows the dialog and returns without waiting for
  // it; the event loop keeps running. `done` is called exactly once, from
  // any thread, with the identity of the pressed button, or kIdCancel when
  // the dialog was cancelled (Escape, close box), closed by close_all(), or
  // could not be made.
  virtual void present(DialogForm form, std::function<void(int)> done) = 0;

  // Event-loop thread. Closes every open dialog; each one's `done` gets
  // kIdCancel.
  virtual void close_all() = 0;
};

// This platform's form.
std::shared_ptr<DialogPresenter> make_platform_presenter();

}  // namespace tavrin::page_services::dialog
