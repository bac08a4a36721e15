// The Windows form of the message dialog: a task dialog of the common
// controls version 6 (the executable's manifest asks for them), shown from a
// short-lived thread of its own, which the event loop's thread starts, so
// that the loop and the main window keep running. Cancellable (Escape and
// the close box give Cancel) and sized to its content.
//
// The service's button identities are the task dialog's own: the standard
// buttons are the system's IDOK, IDCANCEL, IDYES and IDNO, custom buttons
// carry theirs from 1000 up, so the pressed identity goes back unchanged.
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/threads.h"
#include "framework/win32/wide.h"
#include "page_services/dialog/dialog_presenter.h"

namespace tavrin::page_services::dialog {
namespace {

static_assert(kIdOk == IDOK && kIdCancel == IDCANCEL && kIdYes == IDYES && kIdNo == IDNO);

// Small: the thread only runs the dialog.
constexpr std::size_t kDialogThreadStack = 1024 * 1024;

struct CustomButton {
  int id;
  std::wstring label;
};

TASKDIALOG_COMMON_BUTTON_FLAGS common_button(int id) {
  switch (id) {
    case kIdOk:
      return TDCBF_OK_BUTTON;
    case kIdCancel:
      return TDCBF_CANCEL_BUTTON;
    case kIdYes:
      return TDCBF_YES_BUTTON;
    case kIdNo:
      return TDCBF_NO_BUTTON;
    default:
      return 0;
  }
}

PCWSTR main_icon(DialogKind kind) {
  switch (kind) {
    case DialogKind::kWarning:
      return TD_WARNING_ICON;
    case DialogKind::kError:
      return TD_ERROR_ICON;
    case DialogKind::kInfo:
      break;
  }
  return TD_INFORMATION_ICON;
}

// Escape sends IDCANCEL, which some task dialog implementations (Wine's)
// ignore when no Cancel button is shown. It becomes a close request, which
// TDF_ALLOW_DIALOG_CANCELLATION answers with IDCANCEL everywhere.
LRESULT CALLBACK escape_closes(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                               UINT_PTR id, DWORD_PTR) {
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL && GetDlgItem(hwnd, IDCANCEL) == nullptr) {
    return DefSubclassProc(hwnd, WM_CLOSE, 0, 0);
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, escape_closes, id);
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

HRESULT CALLBACK on_dialog_event(HWND hwnd, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_CREATED) SetWindowSubclass(hwnd, escape_closes, 1, 0);
  return S_OK;
}

// Shows the dialog on the calling thread and waits for it. Returns the
// pressed button's identity; kIdCancel when the dialog could not be made.
int show_task_dialog(const DialogForm& form) {
  const std::wstring title = win32::to_wide(form.title);
  const std::wstring content = win32::to_wide(form.message);
  TASKDIALOG_COMMON_BUTTON_FLAGS common = 0;
  std::vector<CustomButton> custom;
  for (const auto& b : form.buttons) {
    if (b.standard) {
      common |= common_button(b.id);
    } else {
      custom.push_back({b.id, win32::to_wide(b.label)});
    }
  }
  std::vector<TASKDIALOG_BUTTON> button_records;
  for (const auto& b : custom) button_records.push_back({b.id, b.label.c_str()});

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  // No owner yet: finding a window's handle by its label needs the
  // backend's help. Host callers ask without one.
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  config.dwCommonButtons = common;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = main_icon(form.kind);
  config.pszContent = content.c_str();
  config.cButtons = static_cast<UINT>(button_records.size());
  config.pButtons = button_records.empty() ? nullptr : button_records.data();
  config.pfCallback = on_dialog_event;

  int pressed = 0;
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return kIdCancel;
  return pressed;
}

class TaskDialogPresenter final : public DialogPresenter {
 public:
  void present(DialogForm form, std::function<void(int)> done) override {
    auto answer = std::make_shared<std::function<void(int)>>(std::move(done));
    auto thread = app::start_thread("dialog", kDialogThreadStack,
                                    [answer, form = std::move(form)] {
                                      (*answer)(show_task_dialog(form));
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
