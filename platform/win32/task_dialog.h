// Message dialogs as task dialogs of the common controls version 6 (the
// executable's manifest asks for them).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace tavrin::win32 {

enum class DialogKind { kInfo, kWarning, kError };

enum class ButtonLayout {
  kOk,
  kOkCancel,
  kYesNo,
  kYesNoCancel,
  kOkCustom,          // one button labelled `ok`, identity 1000
  kOkCancelCustom,    // `ok` 1000, `cancel` 1001
  kYesNoCancelCustom  // `yes` 1004, `no` 1008, `cancel` 1001
};

struct ButtonSet {
  ButtonLayout layout = ButtonLayout::kOk;
  // Labels of the custom layouts; the others ignore them.
  std::string ok, cancel, yes, no;
};

struct MessageDialog {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::kInfo;
  ButtonSet buttons;
  // Modal to this window when set; no owner otherwise.
  HWND owner = nullptr;
};

struct DialogAnswer {
  enum class Kind { kOk, kCancel, kYes, kNo, kCustom };
  Kind kind = Kind::kCancel;
  std::string label;  // the custom button's label, for kCustom
  bool operator==(const DialogAnswer&) const = default;
};

// Custom button identities.
inline constexpr int kOkButtonId = 1000;
inline constexpr int kCancelButtonId = 1001;
inline constexpr int kYesButtonId = 1004;
inline constexpr int kNoButtonId = 1008;

// The answer for the button a task dialog returned (IDOK, IDCANCEL, IDYES,
// IDNO or a custom identity); any other value is Cancel.
DialogAnswer answer_for_button(const ButtonSet& buttons, int pressed);

// True for Ok and Yes, and for the custom answer carrying the set's
// affirmative label (ok of the Ok layouts, yes of YesNoCancelCustom).
bool is_affirmative(const ButtonSet& buttons, const DialogAnswer& answer);

// Shows the dialog on the calling thread and waits for it: cancellable
// (Escape and the close box give Cancel) and sized to its content. A
// dialog that cannot be created answers Cancel.
DialogAnswer show_task_dialog(const MessageDialog& dialog);

// Runs a task on the event-loop thread; callable from any thread.
using LoopPoster = std::function<void(std::function<void()>)>;

// Asks through `post_to_loop`: the event-loop thread starts a short-lived
// thread that shows the dialog, while the caller waits for the answer on a
// one-slot channel; the event loop keeps running meanwhile. Must not be
// called on the event-loop thread.
DialogAnswer ask(const LoopPoster& post_to_loop, MessageDialog dialog);

}  // namespace tavrin::win32
