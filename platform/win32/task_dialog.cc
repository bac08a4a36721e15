#include "win32/task_dialog.h"

#include <commctrl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/threads.h"
#include "win32/wide.h"

namespace tavrin::win32 {
namespace {

// Small: the thread only runs the dialog.
constexpr std::size_t kDialogThreadStack = 1024 * 1024;

struct Button {
  int id;
  std::wstring label;
};

std::vector<Button> custom_buttons(const ButtonSet& set) {
  switch (set.layout) {
    case ButtonLayout::kOkCustom:
      return {{kOkButtonId, to_wide(set.ok)}};
    case ButtonLayout::kOkCancelCustom:
      return {{kOkButtonId, to_wide(set.ok)}, {kCancelButtonId, to_wide(set.cancel)}};
    case ButtonLayout::kYesNoCancelCustom:
      return {{kYesButtonId, to_wide(set.yes)},
              {kNoButtonId, to_wide(set.no)},
              {kCancelButtonId, to_wide(set.cancel)}};
    default:
      return {};
  }
}

TASKDIALOG_COMMON_BUTTON_FLAGS common_buttons(ButtonLayout layout) {
  switch (layout) {
    case ButtonLayout::kOk:
      return TDCBF_OK_BUTTON;
    case ButtonLayout::kOkCancel:
      return TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
    case ButtonLayout::kYesNo:
      return TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
    case ButtonLayout::kYesNoCancel:
      return TDCBF_YES_BUTTON | TDCBF_NO_BUTTON | TDCBF_CANCEL_BUTTON;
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

// The one-slot channel: the first answer sent is the answer.
class AnswerChannel {
 public:
  void send(DialogAnswer answer) {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = std::move(answer);
    ready_.notify_all();
  }
  DialogAnswer receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return value_.has_value(); });
    return *value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<DialogAnswer> value_;
};

// The sending end. When the last copy goes away unsent (the task was never
// run, or no thread could be started), the answer is Cancel.
class AnswerSender {
 public:
  explicit AnswerSender(std::shared_ptr<AnswerChannel> channel) : channel_(std::move(channel)) {}
  ~AnswerSender() { channel_->send({DialogAnswer::Kind::kCancel, {}}); }
  AnswerSender(const AnswerSender&) = delete;
  AnswerSender& operator=(const AnswerSender&) = delete;
  void send(DialogAnswer answer) { channel_->send(std::move(answer)); }

 private:
  std::shared_ptr<AnswerChannel> channel_;
};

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

DialogAnswer custom(const std::string& label) {
  return DialogAnswer{DialogAnswer::Kind::kCustom, label};
}

}  // namespace

DialogAnswer answer_for_button(const ButtonSet& buttons, int pressed) {
  switch (pressed) {
    case IDOK:
      return {DialogAnswer::Kind::kOk, {}};
    case IDYES:
      return {DialogAnswer::Kind::kYes, {}};
    case IDNO:
      return {DialogAnswer::Kind::kNo, {}};
    case kOkButtonId:
      return custom(buttons.ok);
    case kCancelButtonId:
      return custom(buttons.cancel);
    case kYesButtonId:
      return custom(buttons.yes);
    case kNoButtonId:
      return custom(buttons.no);
    default:
      return {DialogAnswer::Kind::kCancel, {}};
  }
}

bool is_affirmative(const ButtonSet& buttons, const DialogAnswer& answer) {
  switch (answer.kind) {
    case DialogAnswer::Kind::kOk:
    case DialogAnswer::Kind::kYes:
      return true;
    case DialogAnswer::Kind::kCustom:
      switch (buttons.layout) {
        case ButtonLayout::kOkCustom:
        case ButtonLayout::kOkCancelCustom:
          return answer.label == buttons.ok;
        case ButtonLayout::kYesNoCancelCustom:
          return answer.label == buttons.yes;
        default:
          return false;
      }
    default:
      return false;
  }
}

DialogAnswer show_task_dialog(const MessageDialog& dialog) {
  const std::wstring title = to_wide(dialog.title);
  const std::wstring content = to_wide(dialog.message);
  const std::vector<Button> buttons = custom_buttons(dialog.buttons);
  std::vector<TASKDIALOG_BUTTON> button_records;
  for (const auto& b : buttons) button_records.push_back({b.id, b.label.c_str()});

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = dialog.owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  config.dwCommonButtons = common_buttons(dialog.buttons.layout);
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = main_icon(dialog.kind);
  config.pszContent = content.c_str();
  config.cButtons = static_cast<UINT>(button_records.size());
  config.pButtons = button_records.empty() ? nullptr : button_records.data();
  config.pfCallback = on_dialog_event;

  int pressed = 0;
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
    return {DialogAnswer::Kind::kCancel, {}};
  }
  return answer_for_button(dialog.buttons, pressed);
}

DialogAnswer ask(const LoopPoster& post_to_loop, MessageDialog dialog) {
  auto channel = std::make_shared<AnswerChannel>();
  auto sender = std::make_shared<AnswerSender>(channel);
  post_to_loop([sender, dialog = std::move(dialog)]() mutable {
    auto thread = app::start_thread("dialog", kDialogThreadStack,
                                    [sender, dialog = std::move(dialog)] {
                                      sender->send(show_task_dialog(dialog));
                                    });
    // Dropped at once: the thread ends by itself when the dialog closes.
    // If it could not start, the last sender going away answers Cancel.
  });
  sender.reset();
  return channel->receive();
}

}  // namespace tavrin::win32
