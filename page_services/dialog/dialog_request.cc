#include "page_services/dialog/dialog_request.h"

#include <algorithm>

namespace tavrin::page_services::dialog {

std::string_view icon_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::kWarning:
      return "dialog-warning";
    case DialogKind::kError:
      return "dialog-error";
    case DialogKind::kInfo:
      break;
  }
  return "dialog-information";
}

std::vector<DialogButton> buttons_of(const ButtonSet& set) {
  const DialogButton ok{"OK", kIdOk, true}, cancel{"Cancel", kIdCancel, true},
      yes{"Yes", kIdYes, true}, no{"No", kIdNo, true};
  struct Visitor {
    const DialogButton &ok, &cancel, &yes, &no;
    std::vector<DialogButton> operator()(const buttons::Ok&) const { return {ok}; }
    std::vector<DialogButton> operator()(const buttons::OkCancel&) const { return {ok, cancel}; }
    std::vector<DialogButton> operator()(const buttons::YesNo&) const { return {yes, no}; }
    std::vector<DialogButton> operator()(const buttons::YesNoCancel&) const {
      return {yes, no, cancel};
    }
    std::vector<DialogButton> operator()(const buttons::OkCustom& b) const {
      return {{b.ok, kIdCustomOk}};
    }
    std::vector<DialogButton> operator()(const buttons::OkCancelCustom& b) const {
      return {{b.ok, kIdCustomOk}, {b.cancel, kIdCustomCancel}};
    }
    std::vector<DialogButton> operator()(const buttons::YesNoCancelCustom& b) const {
      return {{b.yes, kIdCustomYes}, {b.no, kIdCustomNo}, {b.cancel, kIdCustomCancel}};
    }
  };
  return std::visit(Visitor{ok, cancel, yes, no}, set);
}

DialogAnswer answer_for(const ButtonSet& set, int pressed_id) {
  const auto shown = buttons_of(set);
  auto it = std::find_if(shown.begin(), shown.end(),
                         [&](const DialogButton& b) { return b.id == pressed_id; });
  if (it == shown.end()) return DialogAnswer::cancel();
  if (!it->standard) return DialogAnswer::custom(it->label);
  switch (it->id) {
    case kIdOk:
      return DialogAnswer::ok();
    case kIdYes:
      return DialogAnswer::yes();
    case kIdNo:
      return DialogAnswer::no();
    default:
      return DialogAnswer::cancel();
  }
}

bool affirmative(const DialogAnswer& answer, const ButtonSet& set) {
  using Kind = DialogAnswer::Kind;
  if (answer.kind == Kind::kOk || answer.kind == Kind::kYes) return true;
  if (answer.kind != Kind::kCustom) return false;
  // By label, as the outcome is defined: a set whose other buttons repeat
  // the affirmative label answers true for them too.
  if (const auto* b = std::get_if<buttons::OkCustom>(&set)) return answer.label == b->ok;
  if (const auto* b = std::get_if<buttons::OkCancelCustom>(&set)) return answer.label == b->ok;
  if (const auto* b = std::get_if<buttons::YesNoCancelCustom>(&set)) return answer.label == b->yes;
  return false;
}

std::string answer_text(const DialogAnswer& answer) {
  switch (answer.kind) {
    case DialogAnswer::Kind::kOk:
      return "Ok";
    case DialogAnswer::Kind::kYes:
      return "Yes";
    case DialogAnswer::Kind::kNo:
      return "No";
    case DialogAnswer::Kind::kCustom:
      return answer.label;
    case DialogAnswer::Kind::kCancel:
      break;
  }
  return "Cancel";
}

}  // namespace tavrin::page_services::dialog
