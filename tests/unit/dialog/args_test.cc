#include <gtest/gtest.h>

#include <future>

#include "framework/core/command.h"
#include "page_services/dialog/dialog_args.h"
#include "page_services/dialog/dialog_module.h"

namespace tavrin::page_services::dialog {
namespace {

using nlohmann::json;

const char* const kSetNames =
    "expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`, `OkCustom`, `OkCancelCustom`, "
    "`YesNoCancelCustom`";

TEST(ButtonSetArgument, ReadsEveryPageForm) {
  struct Case {
    json value;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"Ok", {"OK"}},
      {"OkCancel", {"OK", "Cancel"}},
      {"YesNo", {"Yes", "No"}},
      {"YesNoCancel", {"Yes", "No", "Cancel"}},
      {{{"OkCustom", "Send"}}, {"Send"}},
      {{{"OkCancelCustom", {"Install and restart", "Later"}}}, {"Install and restart", "Later"}},
      {{{"YesNoCancelCustom", {"a", "b", "c"}}}, {"a", "b", "c"}},
      // Labels are taken as they are, empty ones and underscores included.
      {{{"OkCancelCustom", {"", "_Later"}}}, {"", "_Later"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto set = app::JsonRead<ButtonSet>::read(c.value);
    ASSERT_TRUE(set.has_value()) << set.error();
    std::vector<std::string> labels;
    for (const auto& b : buttons_of(*set)) labels.push_back(b.label);
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(ButtonSetArgument, RejectsWhatIsNotASet) {
  const std::pair<json, std::string> cases[] = {
      {"okcancel", std::string("unknown variant `okcancel`, ") + kSetNames},
      {"", std::string("unknown variant ``, ") + kSetNames},
      {{{"Maybe", "x"}}, std::string("unknown variant `Maybe`, ") + kSetNames},
      {5, "invalid type: integer `5`, expected a button set"},
      {json::array({"OK"}), "invalid type: sequence, expected a button set"},
      {json::object(), "invalid value: map, expected a map with a single key"},
      {{{"OkCustom", "a"}, {"YesNo", nullptr}},
       "invalid value: map, expected a map with a single key"},
      {"OkCustom", "button set `OkCustom` needs its labels: {\"OkCustom\": ...}"},
      {{{"OkCancel", nullptr}}, "button set `OkCancel` takes no labels: \"OkCancel\""},
      {{{"OkCustom", 1}}, "invalid type: integer `1`, expected a string"},
      {{{"OkCustom", {"a"}}}, "invalid type: sequence, expected a string"},
      {{{"OkCancelCustom", "a"}}, "invalid type: string \"a\", expected a tuple of size 2"},
      {{{"OkCancelCustom", {"a"}}}, "invalid length 1, expected a tuple of size 2"},
      {{{"YesNoCancelCustom", {"a", "b", "c", "d"}}}, "invalid length 4, expected a tuple of size 3"},
      {{{"YesNoCancelCustom", {"a", nullptr, "c"}}}, "invalid type: null, expected a string"},
  };
  for (const auto& [value, reason] : cases) {
    SCOPED_TRACE(value.dump());
    auto set = app::JsonRead<ButtonSet>::read(value);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error(), reason);
  }
}

TEST(KindArgument, ReadsTheThreeKindsOnly) {
  EXPECT_EQ(app::JsonRead<DialogKind>::read("info"), DialogKind::kInfo);
  EXPECT_EQ(app::JsonRead<DialogKind>::read("warning"), DialogKind::kWarning);
  EXPECT_EQ(app::JsonRead<DialogKind>::read("error"), DialogKind::kError);
  EXPECT_EQ(app::JsonRead<DialogKind>::read("Info").error(),
            "unknown variant `Info`, expected one of `info`, `warning`, `error`");
  EXPECT_EQ(app::JsonRead<DialogKind>::read(true).error(),
            "invalid type: boolean `true`, expected a dialog kind");
}

TEST(FileOptionsArgument, ReadsKnownMembersAndRejectsWrongShapes) {
  auto open = app::JsonRead<OpenFileOptions>::read(
      {{"title", "Pick"}, {"multiple", true}, {"directory", nullptr}, {"other", 1},
       {"filters", {{{"name", "Images"}, {"extensions", {"png", "jpg"}}}}}});
  ASSERT_TRUE(open.has_value()) << open.error();
  EXPECT_EQ(open->title, "Pick");
  EXPECT_TRUE(open->multiple);
  EXPECT_FALSE(open->directory);
  EXPECT_FALSE(open->default_path);
  ASSERT_EQ(open->filters.size(), 1u);
  EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));

  EXPECT_EQ(app::JsonRead<OpenFileOptions>::read({{"multiple", "yes"}}).error(),
            "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(app::JsonRead<SaveFileOptions>::read({{"filters", {{{"name", "x"}}}}}).error(),
            "missing field `extensions`");
  EXPECT_EQ(app::JsonRead<SaveFileOptions>::read(json::array()).error(),
            "invalid type: sequence, expected save-file options");
}

// Sends one command to the module's handler as the bridge does; the answer,
// or nothing when the module does not take the command.
std::optional<app::CommandResult> call(const app::ModuleRecord& module, std::string command,
                                       app::CallArgs args) {
  std::promise<app::CommandResult> answer;
  app::Invocation invocation;
  invocation.module = "dialog";
  invocation.command = std::move(command);
  invocation.args = std::move(args);
  invocation.respond = [&](app::CommandResult r) { answer.set_value(std::move(r)); };
  if (!module.command_handler(invocation)) return std::nullopt;
  return answer.get_future().get();
}

TEST(DialogModule, ReadsCommandArgumentsWithThePageTexts) {
  // Every case fails before a dialog would be asked for.
  auto module = dialog_module(nullptr);
  struct Case {
    std::string command;
    app::CallArgs args;
    std::string error;
  };
  const Case cases[] = {
      {"message", json::object(), "command message missing required key message"},
      {"message", json{{"title", "t"}}, "command message missing required key message"},
      {"message", json{{"message", nullptr}},
       "invalid args `message` for command `message`: invalid type: null, expected a string"},
      {"message", json{{"message", 7}},
       "invalid args `message` for command `message`: invalid type: integer `7`, expected a string"},
      {"message", json{{"message", "m"}, {"title", false}},
       "invalid args `title` for command `message`: invalid type: boolean `false`, expected a string"},
      {"message", json{{"message", "m"}, {"kind", "fatal"}},
       "invalid args `kind` for command `message`: unknown variant `fatal`, expected one of "
       "`info`, `warning`, `error`"},
      {"message", json{{"message", "m"}, {"buttons", {{"OkCancelCustom", {"a"}}}}},
       "invalid args `buttons` for command `message`: invalid length 1, expected a tuple of size 2"},
      {"message", app::RawBytes{{1, 2}},
       "command message expected a value for key message but the IPC call used a bytes payload"},
      {"open", json::object(), "command open missing required key options"},
      {"open", json{{"options", "x"}},
       "invalid args `options` for command `open`: invalid type: string \"x\", expected "
       "open-file options"},
      {"save", json{{"options", nullptr}},
       "invalid args `options` for command `save`: invalid type: null, expected save-file options"},
      // Read, then refused: this program has no file pickers.
      {"open", json{{"options", json::object()}}, "file pickers are not available in this program"},
      {"save", json{{"options", {{"title", "t"}}}}, "file pickers are not available in this program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.error);
    auto got = call(module, c.command, c.args);
    ASSERT_TRUE(got.has_value());
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error(), c.error);
  }
}

TEST(DialogModule, HasNoConfirmCommand) {
  auto module = dialog_module(nullptr);
  EXPECT_EQ(module.name, "dialog");
  for (const char* absent : {"confirm", "ask", "Message", "alert"}) {
    SCOPED_TRACE(absent);
    EXPECT_FALSE(call(module, absent, json{{"message", "x"}}).has_value());
  }
}

}  // namespace
}  // namespace tavrin::page_services::dialog
