#include <gtest/gtest.h>

#include <future>
#include <set>

#include "framework/core/bridge.h"
#include "framework/core/command.h"

namespace tavrin::app {
namespace {

using nlohmann::json;

TEST(SplitCommand, SplitsAtTheFirstBarAfterThePrefix) {
  auto name = split_command("plugin:notification|notify");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->module, "notification");
  EXPECT_EQ(name->command, "notify");
  name = split_command("plugin:a|b|c");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->module, "a");
  EXPECT_EQ(name->command, "b|c");
  name = split_command("plugin:alone");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->module, "alone");
  EXPECT_EQ(name->command, "");
  EXPECT_FALSE(split_command("get_version"));
  EXPECT_FALSE(split_command("Plugin:a|b"));
}

// A bridge over two modules; the policy admits exactly the listed command
// strings, and records every question it is asked.
struct Fixture {
  std::set<std::string> admitted;
  std::vector<std::string> asked;
  std::vector<std::string> reached;  // what reached a module's handler
  ModuleStore modules;
  std::optional<Bridge> bridge;

  explicit Fixture(std::set<std::string> admit) : admitted(std::move(admit)) {
    CommandTable t;
    t.add("echo", [](const CommandCall& call, json value) -> CommandResult {
      return json{{"value", value}, {"window", call.window.label}, {"scope", call.scope.allow}};
    }, Param<json>{"value"});
    ModuleRecord echo;
    echo.name = "echo";
    echo.command_handler = [this, h = std::move(t).handler()](Invocation& inv) {
      reached.push_back(inv.module + "|" + inv.command);
      return h(inv);
    };
    modules.add(std::move(echo));

    ModuleRecord silent;  // takes every call and never answers
    silent.name = "silent";
    silent.command_handler = [](Invocation& inv) {
      inv.respond = nullptr;
      return true;
    };
    modules.add(std::move(silent));

    bridge.emplace(modules, [this](std::string_view cmd, const Caller& caller) -> std::optional<CommandScope> {
      asked.push_back(std::string(cmd) + " from " + caller.page_url.href() + " in " +
                      std::string(caller.window_label));
      if (!admitted.contains(std::string(cmd))) return std::nullopt;
      return CommandScope{{json{{"url", "https://x.test/*"}}}, {}};
    });
  }

  CallOutcome call(std::string cmd, CallArgs args = json::object()) {
    std::promise<CallOutcome> done;
    int answers = 0;
    PageCall call{"main", "main", *url::parse("https://workspace.test/app"), std::move(cmd),
                  std::move(args)};
    bridge->dispatch(std::move(call), [&](CallOutcome o) {
      if (++answers == 1) done.set_value(std::move(o));
    }, nullptr);
    auto outcome = done.get_future().get();
    EXPECT_EQ(answers, 1);
    return outcome;
  }
};

TEST(Bridge, AsksThePolicyFirstThenFindsModuleAndCommand) {
  Fixture f({"plugin:echo|echo", "plugin:echo|absent", "plugin:nosuch|echo", "app_command",
             "plugin:silent|anything"});
  struct Case {
    std::string cmd;
    CallOutcome expected;
  };
  const Case cases[] = {
      {"plugin:echo|echo", json{{"value", 1}, {"window", "main"}, {"scope", {{{"url", "https://x.test/*"}}}}}},
      {"plugin:echo|absent", std::unexpected("Command absent not found")},
      {"plugin:nosuch|echo", std::unexpected("plugin nosuch not found")},
      {"app_command", std::unexpected("Command app_command not found")},
      {"plugin:silent|anything", std::unexpected("Command plugin:silent|anything ended without an answer")},
      // Refused before any lookup, unknown or not.
      {"plugin:echo|other", std::unexpected("Command plugin:echo|other not allowed by ACL")},
      {"plugin:missing|echo", std::unexpected("Command plugin:missing|echo not allowed by ACL")},
      {"plugin:Echo|echo", std::unexpected("Command plugin:Echo|echo not allowed by ACL")},
      {"plugin:echo|echo ", std::unexpected("Command plugin:echo|echo  not allowed by ACL")},
  };
  for (const auto& c : cases) EXPECT_EQ(f.call(c.cmd, json{{"value", 1}}), c.expected) << c.cmd;
  // Only admitted calls to existing modules reached a handler.
  EXPECT_EQ(f.reached, (std::vector<std::string>{"echo|echo", "echo|absent"}));
  ASSERT_FALSE(f.asked.empty());
  EXPECT_EQ(f.asked.front(), "plugin:echo|echo from https://workspace.test/app in main");
}

TEST(Bridge, ArgumentErrorsComeFromTheCommandDeclaration) {
  Fixture f({"plugin:echo|echo"});
  EXPECT_EQ(f.call("plugin:echo|echo", json::object()),
            CallOutcome(std::unexpected("command echo missing required key value")));
  EXPECT_EQ(f.call("plugin:echo|echo", RawBytes{{1, 2}}),
            CallOutcome(std::unexpected(
                "command echo expected a value for key value but the IPC call used a bytes payload")));
}

TEST(Bridge, ManyCallsAtOnceEachAnsweredOnceWithItsOwnResult) {
  Fixture f({"plugin:echo|echo"});
  constexpr int kCalls = 500;
  std::vector<std::promise<CallOutcome>> answers(kCalls);
  std::vector<std::atomic<int>> counts(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    PageCall call{"main", "main", *url::parse("https://workspace.test/app"), "plugin:echo|echo",
                  json{{"value", i}}};
    f.bridge->dispatch(std::move(call), [&, i](CallOutcome o) {
      if (++counts[i] == 1) answers[i].set_value(std::move(o));
    }, nullptr);
  }
  for (int i = 0; i < kCalls; ++i) {
    auto got = answers[i].get_future().get();
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["value"], i);
  }
  for (auto& c : counts) EXPECT_EQ(c.load(), 1);
}

}  // namespace
}  // namespace tavrin::app
