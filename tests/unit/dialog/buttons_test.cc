#include <gtest/gtest.h>

#include "page_services/dialog/dialog_request.h"

namespace tavrin::page_services::dialog {
namespace {

using A = DialogAnswer;

// For each set: the buttons as shown, and for each of them the answer and
// outcome its press gives.
struct SetCase {
  const char* name;
  ButtonSet set;
  std::vector<DialogButton> shown;
  std::vector<std::pair<A, bool>> pressed;  // parallel to `shown`
};

std::vector<SetCase> set_cases() {
  return {
      {"Ok", buttons::Ok{}, {{"OK", 1, true}}, {{A::ok(), true}}},
      {"OkCancel",
       buttons::OkCancel{},
       {{"OK", 1, true}, {"Cancel", 2, true}},
       {{A::ok(), true}, {A::cancel(), false}}},
      {"YesNo",
       buttons::YesNo{},
       {{"Yes", 6, true}, {"No", 7, true}},
       {{A::yes(), true}, {A::no(), false}}},
      {"YesNoCancel",
       buttons::YesNoCancel{},
       {{"Yes", 6, true}, {"No", 7, true}, {"Cancel", 2, true}},
       {{A::yes(), true}, {A::no(), false}, {A::cancel(), false}}},
      {"OkCustom", buttons::OkCustom{"Send"}, {{"Send", 1000}}, {{A::custom("Send"), true}}},
      {"OkCancelCustom (the update prompt)",
       buttons::OkCancelCustom{"Install and restart", "Later"},
       {{"Install and restart", 1000}, {"Later", 1001}},
       {{A::custom("Install and restart"), true}, {A::custom("Later"), false}}},
      {"YesNoCancelCustom",
       buttons::YesNoCancelCustom{"Save", "Discard", "Keep editing"},
       {{"Save", 1004}, {"Discard", 1008}, {"Keep editing", 1001}},
       {{A::custom("Save"), true}, {A::custom("Discard"), false}, {A::custom("Keep editing"), false}}},
  };
}

TEST(ButtonSets, ShowTheirButtonsInOrderAndMapEachPressToItsAnswer) {
  for (const auto& c : set_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buttons_of(c.set), c.shown);
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      SCOPED_TRACE(c.shown[i].label);
      auto answer = answer_for(c.set, c.shown[i].id);
      EXPECT_EQ(answer, c.pressed[i].first);
      EXPECT_EQ(affirmative(answer, c.set), c.pressed[i].second);
    }
  }
}

TEST(ButtonSets, AnyIdentityNotShownReadsAsCancel) {
  // The system Cancel (Escape, close box, a failed dialog) and identities of
  // other sets; 0 and negative values are what platforms report on failure.
  const int others[] = {kIdCancel, 0, -1, -4, kIdOk, kIdYes, kIdNo, kIdCustomOk,
                        kIdCustomCancel, kIdCustomYes, kIdCustomNo, 1002, 9999};
  for (const auto& c : set_cases()) {
    for (int id : others) {
      bool shown = false;
      for (const auto& b : c.shown) shown = shown || b.id == id;
      if (shown) continue;
      SCOPED_TRACE(std::string(c.name) + " id " + std::to_string(id));
      EXPECT_EQ(answer_for(c.set, id), A::cancel());
      EXPECT_FALSE(affirmative(answer_for(c.set, id), c.set));
    }
  }
}

TEST(Outcome, CustomAnswersCountByTheAffirmativeLabel) {
  struct Case {
    A answer;
    ButtonSet set;
    bool expected;
  };
  const Case cases[] = {
      // A label is compared, not the button: a cancel button that repeats
      // the ok label counts as consent, exactly as the outcome is defined.
      {A::custom("Go"), buttons::OkCancelCustom{"Go", "Go"}, true},
      {A::custom("Yes"), buttons::YesNoCancelCustom{"Yes", "No", "Cancel"}, true},
      {A::custom("Cancel"), buttons::YesNoCancelCustom{"Yes", "No", "Cancel"}, false},
      // Labels match exactly.
      {A::custom("install and restart"), buttons::OkCancelCustom{"Install and restart", "Later"},
       false},
      {A::custom("Later "), buttons::OkCancelCustom{"Later", "Now"}, false},
      // A custom answer against a standard set is not consent.
      {A::custom("OK"), buttons::OkCancel{}, false},
      {A::custom("Yes"), buttons::YesNo{}, false},
      // Ok and Yes are consent whatever the set.
      {A::ok(), buttons::YesNoCancelCustom{"a", "b", "c"}, true},
      {A::yes(), buttons::Ok{}, true},
      {A::no(), buttons::YesNo{}, false},
      {A::cancel(), buttons::OkCancelCustom{"Cancel", "x"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(answer_text(c.answer));
    EXPECT_EQ(affirmative(c.answer, c.set), c.expected);
  }
}

TEST(Answers, TravelToPagesAsTheirNamesOrLabels) {
  EXPECT_EQ(answer_text(A::ok()), "Ok");
  EXPECT_EQ(answer_text(A::cancel()), "Cancel");
  EXPECT_EQ(answer_text(A::yes()), "Yes");
  EXPECT_EQ(answer_text(A::no()), "No");
  EXPECT_EQ(answer_text(A::custom("Later")), "Later");
  // A custom label that spells a standard answer travels the same way.
  EXPECT_EQ(answer_text(A::custom("Ok")), "Ok");
}

TEST(Kinds, SelectTheSystemIcons) {
  EXPECT_EQ(icon_name(DialogKind::kInfo), "dialog-information");
  EXPECT_EQ(icon_name(DialogKind::kWarning), "dialog-warning");
  EXPECT_EQ(icon_name(DialogKind::kError), "dialog-error");
}

}  // namespace
}  // namespace tavrin::page_services::dialog
