#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "framework/core/command.h"

namespace tavrin::app {
namespace {

using nlohmann::json;

// A command with one parameter of each kind, answering with what it read.
CommandTable table() {
  CommandTable t;
  t.add(
      "open_url",
      [](const CommandCall&, std::string url, std::optional<std::string> with) -> CommandResult {
        return json{{"url", url}, {"with", with ? json(*with) : json(nullptr)}};
      },
      Param<std::string>{"url"}, Param<std::optional<std::string>>{"with"});
  t.add("ping", [](const CommandCall&) -> CommandResult { return "pong"; });
  t.add(
      "fail", [](const CommandCall&, std::int32_t) -> CommandResult { return std::unexpected("it failed"); },
      Param<std::int32_t>{"channelId"});
  return t;
}

struct Case {
  const char* name;
  const char* command;
  CallArgs args;
  CommandResult expected;
};

TEST(CommandTable, ReadsParametersByKeyWithTheDocumentedTexts) {
  const auto commands = table();
  const Case cases[] = {
      {"all present", "open_url", json{{"url", "u"}, {"with", "w"}}, json{{"url", "u"}, {"with", "w"}}},
      {"optional absent", "open_url", json{{"url", "u"}}, json{{"url", "u"}, {"with", nullptr}}},
      {"optional null", "open_url", json{{"url", "u"}, {"with", nullptr}},
       json{{"url", "u"}, {"with", nullptr}}},
      {"unknown keys ignored", "open_url", json{{"url", "u"}, {"extra", 1}, {"URL", 2}},
       json{{"url", "u"}, {"with", nullptr}}},
      {"missing key", "open_url", json{{"with", "w"}},
       std::unexpected("command open_url missing required key url")},
      {"keys match exactly", "fail", json{{"channel_id", 1}},
       std::unexpected("command fail missing required key channelId")},
      {"arguments not an object", "open_url", json::array({"u"}),
       std::unexpected("command open_url missing required key url")},
      {"wrong shape", "open_url", json{{"url", 5}},
       std::unexpected("invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string")},
      {"null for a required parameter", "open_url", json{{"url", nullptr}},
       std::unexpected("invalid args `url` for command `open_url`: invalid type: null, expected a string")},
      {"first failing parameter wins", "open_url", json{{"url", true}, {"with", 1}},
       std::unexpected(
           "invalid args `url` for command `open_url`: invalid type: boolean `true`, expected a string")},
      {"later parameter wrong", "open_url", json{{"url", "u"}, {"with", 1}},
       std::unexpected("invalid args `with` for command `open_url`: invalid type: integer `1`, expected a string")},
      {"bytes payload", "open_url", RawBytes{{1, 2}},
       std::unexpected("command open_url expected a value for key url but the IPC call used a bytes payload")},
      {"bytes payload, no parameters", "ping", RawBytes{{1}}, json("pong")},
      {"the command's own error", "fail", json{{"channelId", 3}}, std::unexpected("it failed")},
  };
  for (const auto& c : cases) {
    auto got = commands.run(c.command, CommandCall{}, c.args);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
  EXPECT_FALSE(commands.run("absent", CommandCall{}, json::object()));
}

TEST(CommandTable, HandlerTakesKnownCommandsOnlyAndAnswersFromTheRuntime) {
  auto handler = table().handler();
  Invocation unknown{"m", "absent", json::object(), [](auto) { ADD_FAILURE() << "answered"; }};
  EXPECT_FALSE(handler(unknown));

  std::promise<std::pair<CommandResult, std::thread::id>> answer;
  Invocation known{"m", "open_url", json{{"url", "x"}}, [&](CommandResult r) {
                     answer.set_value({std::move(r), std::this_thread::get_id()});
                   }};
  ASSERT_TRUE(handler(known));
  auto [result, thread] = answer.get_future().get();
  EXPECT_EQ(result, (CommandResult(json{{"url", "x"}, {"with", nullptr}})));
  EXPECT_TRUE(thread != std::this_thread::get_id()) << "ran on the calling thread";
}

// A command added for the event-loop thread answers before the handler
// returns, on the caller's thread, with the same reading of its arguments
// and the same texts as one on the runtime.
TEST(CommandTable, LoopCommandsAnswerInTheCallersThreadBeforeTheHandlerReturns) {
  CommandTable t;
  t.add_on_loop(
      "echo", [](const CommandCall& call, std::string text) -> CommandResult {
        return json{{"text", text}, {"command", call.command}};
      },
      Param<std::string>{"text"});
  t.add("slow", [](const CommandCall&) -> CommandResult { return "late"; });
  EXPECT_EQ(t.thread_of("echo"), CommandThread::kEventLoop);
  EXPECT_EQ(t.thread_of("slow"), CommandThread::kRuntime);
  EXPECT_FALSE(t.thread_of("absent"));
  auto handler = std::move(t).handler();

  const std::pair<CallArgs, CommandResult> cases[] = {
      {json{{"text", "hi"}}, json{{"text", "hi"}, {"command", "echo"}}},
      {json::object(), std::unexpected("command echo missing required key text")},
      {RawBytes{{1}},
       std::unexpected("command echo expected a value for key text but the IPC call used a bytes payload")},
  };
  for (const auto& [args, expected] : cases) {
    std::vector<std::pair<CommandResult, std::thread::id>> answers;
    Invocation call{"m", "echo", args, [&](CommandResult r) {
                      answers.emplace_back(std::move(r), std::this_thread::get_id());
                    }};
    ASSERT_TRUE(handler(call));
    ASSERT_EQ(answers.size(), 1u) << "not answered before the handler returned";
    EXPECT_EQ(answers[0].first, expected);
    EXPECT_EQ(answers[0].second, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace tavrin::app
