// The Windows form of the message dialog: a task dialog (win32/task_dialog.h)
// shown from a short-lived thread of its own, which the event loop's thread
// starts, so that the loop and the main window keep running.
#include <memory>

#include "app/threads.h"
#include "page_services/dialog/dialog_presenter.h"
#include "win32/task_dialog.h"

namespace tavrin::page_services::dialog {
namespace {

// Small: the thread only runs the dialog.
constexpr std::size_t kDialogThreadStack = 1024 * 1024;

win32::DialogKind kind_of(DialogKind kind) {
  switch (kind) {
    case DialogKind::kWarning:
      return win32::DialogKind::kWarning;
    case DialogKind::kError:
      return win32::DialogKind::kError;
    case DialogKind::kInfo:
      break;
  }
  return win32::DialogKind::kInfo;
}

win32::ButtonSet layout_of(const ButtonSet& set) {
  using L = win32::ButtonLayout;
  struct Visitor {
    // Labels: ok, cancel, yes, no.
    win32::ButtonSet operator()(const buttons::Ok&) const { return {L::kOk, {}, {}, {}, {}}; }
    win32::ButtonSet operator()(const buttons::OkCancel&) const {
      return {L::kOkCancel, {}, {}, {}, {}};
    }
    win32::ButtonSet operator()(const buttons::YesNo&) const {
      return {L::kYesNo, {}, {}, {}, {}};
    }
    win32::ButtonSet operator()(const buttons::YesNoCancel&) const {
      return {L::kYesNoCancel, {}, {}, {}, {}};
    }
    win32::ButtonSet operator()(const buttons::OkCustom& b) const {
      return {L::kOkCustom, b.ok, {}, {}, {}};
    }
    win32::ButtonSet operator()(const buttons::OkCancelCustom& b) const {
      return {L::kOkCancelCustom, b.ok, b.cancel, {}, {}};
    }
    win32::ButtonSet operator()(const buttons::YesNoCancelCustom& b) const {
      return {L::kYesNoCancelCustom, {}, b.cancel, b.yes, b.no};
    }
  };
  return std::visit(Visitor{}, set);
}

// Back to the identity the service maps: a custom answer to the first
// button carrying its label (equal labels give equal answers anyway).
int id_of(const win32::DialogAnswer& answer, const std::vector<DialogButton>& shown) {
  using K = win32::DialogAnswer::Kind;
  switch (answer.kind) {
    case K::kOk:
      return kIdOk;
    case K::kYes:
      return kIdYes;
    case K::kNo:
      return kIdNo;
    case K::kCustom:
      for (const auto& b : shown) {
        if (!b.standard && b.label == answer.label) return b.id;
      }
      break;
    case K::kCancel:
      break;
  }
  return kIdCancel;
}

class TaskDialogPresenter final : public DialogPresenter {
 public:
  void present(DialogForm form, std::function<void(int)> done) override {
    // No owner yet: finding a window's handle by its label needs the
    // backend's help. Host callers ask without one.
    win32::MessageDialog dialog{form.title, form.message, kind_of(form.kind),
                                layout_of(form.set), nullptr};
    auto answer = std::make_shared<std::function<void(int)>>(std::move(done));
    auto thread = app::start_thread(
        "dialog", kDialogThreadStack,
        [answer, dialog = std::move(dialog), shown = std::move(form.buttons)] {
          (*answer)(id_of(win32::show_task_dialog(dialog), shown));
        });
    // Dropped at once: the thread ends when its dialog closes.
    if (!thread) (*answer)(kIdCancel);
  }

  // Task dialogs cannot be closed from another thread short of ending
  // their thread; the service has already answered its callers, and the
  // process ends right after.
  void close_all() override {}
};

}  // namespace

std::shared_ptr<DialogPresenter> make_platform_presenter() {
  return std::make_shared<TaskDialogPresenter>();
}

}  // namespace tavrin::page_services::dialog
