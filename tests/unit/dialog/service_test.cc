// The service's hand-over and shut-down, with the application layer's
// windowless backend: its loop is never entered here, so a request waits
// until the service is shut down.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "framework/core/app.h"
#include "framework/core/command.h"
#include "page_services/dialog/dialog_module.h"

namespace tavrin::page_services::dialog {
namespace {

// Counts what the service asks of the platform form.
struct CountingPresenter final : DialogPresenter {
  std::atomic<int> presented{0};
  std::atomic<int> closed{0};
  void present(DialogForm, std::function<void(int)> done) override {
    ++presented;
    done(kIdCancel);
  }
  void close_all() override { ++closed; }
};

struct Built {
  app::App app;
  app::ModuleRecord module;
};

Built build_with_module(std::shared_ptr<DialogPresenter> presenter) {
  auto module = dialog_module(std::move(presenter));
  auto builder = app::AppBuilder::create_default({"prog"});
  builder.register_module(module);
  auto app = std::move(builder).build(app::Context{});
  EXPECT_TRUE(app.has_value());
  return {std::move(*app), std::move(module)};
}

const DialogRequest kUpdatePrompt{"Version 1.5.0 is ready.", std::nullopt, DialogKind::kInfo,
                                  buttons::OkCancelCustom{"Install and restart", "Later"},
                                  std::nullopt};

TEST(DialogService, WithoutTheModuleThereIsNoService) {
  auto app = app::AppBuilder::create_default({"prog"}).build(app::Context{});
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(ask(app->handle(), kUpdatePrompt), std::unexpected(DialogError::kNoDialogModule));
}

TEST(DialogService, ShuttingDownAnswersWaitingAndLaterCallersWithItsOwnError) {
  auto presenter = std::make_shared<CountingPresenter>();
  auto built = build_with_module(presenter);
  auto handle = built.app.handle();

  std::vector<std::expected<bool, DialogError>> answers(3, false);
  std::vector<std::thread> callers;
  for (auto& answer : answers) {
    callers.emplace_back([&handle, &answer] { answer = ask(handle, kUpdatePrompt); });
  }
  // The application ends (its event loop is gone): nobody can answer now.
  built.module.on_event(handle, app::RunEvent::kExit);
  for (auto& t : callers) t.join();
  for (const auto& answer : answers) EXPECT_EQ(answer, std::unexpected(DialogError::kShuttingDown));
  EXPECT_EQ(show(handle, kUpdatePrompt), std::unexpected(DialogError::kShuttingDown));

  // The loop never ran a request, and open dialogs were closed once.
  EXPECT_EQ(presenter->presented, 0);
  EXPECT_EQ(presenter->closed, 1);
  built.module.on_drop();
  EXPECT_EQ(presenter->closed, 1);
}

TEST(DialogService, TheExitCleanUpEndsItToo) {
  auto presenter = std::make_shared<CountingPresenter>();
  auto built = build_with_module(presenter);
  built.module.on_event(built.app.handle(), app::RunEvent::kReady);
  EXPECT_EQ(presenter->closed, 0);
  built.module.on_drop();
  EXPECT_EQ(presenter->closed, 1);
  EXPECT_EQ(ask(built.app.handle(), kUpdatePrompt), std::unexpected(DialogError::kShuttingDown));
}

TEST(DialogModule, CommandsTellAPageWhenTheServiceHasEnded) {
  auto built = build_with_module(std::make_shared<CountingPresenter>());
  auto handle = built.app.handle();
  built.module.on_drop();
  std::promise<app::CommandResult> answer;
  app::Invocation invocation;
  invocation.module = "dialog";
  invocation.command = "message";
  invocation.args = nlohmann::json{{"message", "x"}};
  invocation.respond = [&](app::CommandResult r) { answer.set_value(std::move(r)); };
  invocation.window = {"main"};
  invocation.app = &handle;
  ASSERT_TRUE(built.module.command_handler(invocation));
  EXPECT_EQ(answer.get_future().get(),
            std::unexpected(std::string("the application is ending: no dialog can be shown")));
}

}  // namespace
}  // namespace tavrin::page_services::dialog
