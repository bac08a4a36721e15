#include <gtest/gtest.h>

#include "framework/core/app.h"

namespace tavrin::app {
namespace {

ModuleRecord recording_module(std::string name, std::vector<std::string>& log,
                              bool fail = false) {
  ModuleRecord m;
  m.name = name;
  m.setup = [&log, name, fail](const AppHandle&, const std::optional<nlohmann::json>& settings)
      -> std::expected<void, Error> {
    log.push_back(name + (settings ? "=" + settings->dump() : ""));
    if (fail) return std::unexpected(Error{"refused"});
    return {};
  };
  return m;
}

TEST(ModuleStore, RepeatedNameReplacesAndMovesToTheEnd) {
  ModuleStore store;
  std::vector<std::string> log;
  store.add(recording_module("a", log));
  store.add(recording_module("b", log));
  auto again = recording_module("a", log);
  again.init_script = "second";
  store.add(again);
  ASSERT_EQ(store.modules().size(), 2u);
  EXPECT_EQ(store.modules()[0].name, "b");
  EXPECT_EQ(store.modules()[1].name, "a");
  EXPECT_EQ(store.find("a")->init_script, "second");
  EXPECT_EQ(store.find("c"), nullptr);
}

TEST(ModuleStore, DefaultsHandleNothingAndAllowNavigation) {
  ModuleRecord m;
  Invocation call{"m", "anything", nlohmann::json::object(), {}};
  EXPECT_FALSE(m.command_handler(call));
  EXPECT_TRUE(m.on_navigation(WindowRef{"main"}, url::Url{}));
  EXPECT_FALSE(m.setup);
  EXPECT_FALSE(m.on_drop);
  EXPECT_FALSE(m.init_script);
}

Context context_with_plugins() {
  Context ctx;
  ctx.config.plugins["second"] = nlohmann::json{{"k", 1}};
  return ctx;
}

TEST(AppBuilder, SetsModulesUpInStoreOrderWithTheirSettings) {
  std::vector<std::string> log;
  auto builder = AppBuilder::create_default({"prog"});
  builder.register_module(recording_module("first", log))
      .register_module(recording_module("second", log))
      .register_module(recording_module("third", log));
  auto app = std::move(builder).build(context_with_plugins());
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second={\"k\":1}", "third"}));
}

TEST(AppBuilder, FirstFailingModuleStopsTheBuild) {
  std::vector<std::string> log;
  auto builder = AppBuilder::create_default({"prog"});
  builder.register_module(recording_module("first", log))
      .register_module(recording_module("second", log, /*fail=*/true))
      .register_module(recording_module("third", log));
  auto app = std::move(builder).build(context_with_plugins());
  ASSERT_FALSE(app.has_value());
  EXPECT_NE(app.error().message.find("second"), std::string::npos);
  EXPECT_NE(app.error().message.find("refused"), std::string::npos);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second={\"k\":1}"}));
}

TEST(AppHandle, KeepsTypedStateAndClonesShareIt) {
  auto app = AppBuilder::create_default({"prog", "--x"}).build(Context{});
  ASSERT_TRUE(app.has_value());
  auto handle = app->handle();
  AppHandle clone = handle;
  EXPECT_EQ(clone.state<int>(), nullptr);
  handle.manage(std::make_shared<int>(42));
  ASSERT_NE(clone.state<int>(), nullptr);
  EXPECT_EQ(*clone.state<int>(), 42);
  EXPECT_EQ(clone.args(), (std::vector<std::string>{"prog", "--x"}));
}

struct StartPageCase {
  std::optional<std::string> base;
  StartPage page;
  std::string expected;
};

TEST(StartPage, ResolvesAgainstTheFrontendBaseUrl) {
  const StartPageCase cases[] = {
      {"https://workspace.example.com/app", AppPath{"index.html"},
       "https://workspace.example.com/app"},
      {"https://workspace.example.com/app", AppPath{"settings.html"},
       "https://workspace.example.com/settings.html"},
      {"https://workspace.example.com/app/", AppPath{"settings.html"},
       "https://workspace.example.com/app/settings.html"},
      {std::nullopt, AppPath{"index.html"}, "http://tavrin.localhost/"},
      {"https://workspace.example.com/app", *url::parse("https://other.example.com/x"),
       "https://other.example.com/x"},
  };
  for (const auto& c : cases) {
    AppConfig config;
    if (c.base) config.frontend_base_url = *url::parse(*c.base);
    auto got = resolve_start_page(config, c.page);
    ASSERT_TRUE(got.has_value()) << c.expected;
    EXPECT_EQ(*got, c.expected);
  }
}

}  // namespace
}  // namespace tavrin::app
