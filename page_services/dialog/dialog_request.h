// What a message dialog asks and how it can be answered: the request, the
// seven button sets with their labels, order and button identities, the
// answer, and the yes/no outcome host callers read. Plain values, usable
// on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/core/module.h"

namespace tavrin::page_services::dialog {

enum class DialogKind { kInfo, kWarning, kError };

// The system icon of a kind: "dialog-information", "dialog-warning",
// "dialog-error".
std::string_view icon_name(DialogKind kind);

namespace buttons {
struct Ok {};
struct OkCancel {};
struct YesNo {};
struct YesNoCancel {};
struct OkCustom {
  std::string ok;
};
struct OkCancelCustom {
  std::string ok, cancel;
};
struct YesNoCancelCustom {
  std::string yes, no, cancel;
};
}  // namespace buttons

using ButtonSet =
    std::variant<buttons::Ok, buttons::OkCancel, buttons::YesNo, buttons::YesNoCancel,
                 buttons::OkCustom, buttons::OkCancelCustom, buttons::YesNoCancelCustom>;

// Button identities. The standard ones are the system's own (a native form
// may hand them to the platform unchanged); custom buttons carry 1000 and up.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdCustomOk = 1000;
inline constexpr int kIdCustomCancel = 1001;
inline constexpr int kIdCustomYes = 1004;
inline constexpr int kIdCustomNo = 1008;

struct DialogButton {
  std::string label;
  int id = kIdCancel;
  // A standard button ("OK", "Cancel", "Yes", "No" of the common sets).
  bool standard = false;
  bool operator==(const DialogButton&) const = default;
};

// The buttons of a set in the order they are shown.
std::vector<DialogButton> buttons_of(const ButtonSet& set);

struct DialogAnswer {
  enum class Kind { kOk, kCancel, kYes, kNo, kCustom };
  Kind kind = Kind::kCancel;
  std::string label;  // the pressed button's label, for kCustom only

  static DialogAnswer ok() { return {Kind::kOk, {}}; }
  static DialogAnswer cancel() { return {Kind::kCancel, {}}; }
  static DialogAnswer yes() { return {Kind::kYes, {}}; }
  static DialogAnswer no() { return {Kind::kNo, {}}; }
  static DialogAnswer custom(std::string label) { return {Kind::kCustom, std::move(label)}; }
  bool operator==(const DialogAnswer&) const = default;
};

// The answer for the button identity a dialog ended with. An identity that
// is not a button of the set (Escape, the close box, a dialog that could
// not be made) reads as Cancel.
DialogAnswer answer_for(const ButtonSet& set, int pressed_id);

// The outcome host callers get: true for Ok and Yes, and for a custom
// answer whose label is the set's affirmative label (the ok label of the
// OK sets, the yes label of YesNoCancelCustom); false otherwise.
bool affirmative(const DialogAnswer& answer, const ButtonSet& set);

// How the answer travels to a page: "Ok", "Cancel", "Yes", "No" or the
// custom label.
std::string answer_text(const DialogAnswer& answer);

struct DialogRequest {
  std::string message;
  // The product name when not set.
  std::optional<std::string> title;
  DialogKind kind = DialogKind::kInfo;
  ButtonSet buttons = buttons::Ok{};
  // When set, the dialog is modal to that window; otherwise it has no owner.
  std::optional<app::WindowRef> owner;
};

}  // namespace tavrin::page_services::dialog
