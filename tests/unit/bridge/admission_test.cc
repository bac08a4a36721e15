// The bridge with the shell's real permission data and notification
// module: what the hosted page and other pages get.
#include <gtest/gtest.h>

#include <future>

#include "framework/core/admission.h"
#include "framework/core/bridge.h"
#include "framework/core/local_origin.h"
#include "config/context_builder.h"
#include "page_services/notification/notification_module.h"

namespace tavrin::app {
namespace {

using nlohmann::json;

class RealPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = config::build_application_context();
    ASSERT_TRUE(built) << built.error().message;
    context_ = std::move(*built);
    origin_ = std::string(config::built_in_settings().service_origin);
    modules_.add(page_services::notification_module());
    bridge_.emplace(modules_, admission_check(context_));
  }

  CallOutcome call(std::string cmd, const std::string& page, json args = json::object()) {
    std::promise<CallOutcome> answer;
    bridge_->dispatch(PageCall{"main", "main", *url::parse(page), std::move(cmd), std::move(args)},
                      [&](CallOutcome o) { answer.set_value(std::move(o)); }, nullptr);
    return answer.get_future().get();
  }

  Context context_;
  std::string origin_;
  ModuleStore modules_;
  std::optional<Bridge> bridge_;
};

TEST_F(RealPolicy, TheHostedPageReachesTheNotificationModuleOnly) {
  const std::string app = origin_ + "/app";
  struct Case {
    std::string cmd;
    json args;
    CallOutcome expected;
  };
  const Case cases[] = {
      {"plugin:notification|is_permission_granted", json::object(), json(true)},
      {"plugin:notification|notify", json{{"options", {{"title", "x"}}}}, json(nullptr)},
      {"plugin:notification|get_active", json::object(), std::unexpected("Command get_active not found")},
      {"plugin:notification|show", json::object(), std::unexpected("Command show not found")},
      // Admitted, but no opener module is part of this store.
      {"plugin:opener|open_url", json{{"url", "x"}}, std::unexpected("plugin opener not found")},
      {"plugin:dialog|confirm", json::object(),
       std::unexpected("Command plugin:dialog|confirm not allowed by ACL")},
      {"plugin:notification|registerListener", json::object(),
       std::unexpected("Command plugin:notification|registerListener not allowed by ACL")},
      {"plugin:nosuch|thing", json::object(), std::unexpected("Command plugin:nosuch|thing not allowed by ACL")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.cmd, app, c.args), c.expected) << c.cmd;
}

TEST_F(RealPolicy, OtherPagesAreRefused) {
  auto host = url::parse(origin_)->hostname();
  for (const std::string& page : std::vector<std::string>{"https://other.example/app", "http://" + host + "/app",
                                 "https://sub." + host + "/app", "https://" + host + ":8443/app"}) {
    EXPECT_EQ(call("plugin:notification|is_permission_granted", page),
              CallOutcome(std::unexpected(
                  "Command plugin:notification|is_permission_granted not allowed by ACL")))
        << page;
  }
}

// The backends refuse navigations to the shell's own origin, and only to
// it: a page there is one no program but the shell could have served.
TEST(LocalOrigin, NavigationsRefusedAreExactlyThoseToTheOwnOrigin) {
  struct Case {
    const char* uri;
    bool refused;
  };
  const Case cases[] = {
      {"http://tavrin.localhost/", true},
      {"http://tavrin.localhost/own?x#y", true},
      {"http://TAVRIN.localhost:80/", true},
      {"http://tavrin.localhost:8000/", false},
      {"https://tavrin.localhost/", false},
      {"http://x.tavrin.localhost/", false},
      {"http://localhost/", false},
      {"https://workspace.tavrin.test/app", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_local_origin_navigation(c.uri), c.refused) << c.uri;
}

TEST_F(RealPolicy, OpenUrlCarriesItsScope) {
  CommandScope seen;
  ModuleRecord opener;
  opener.name = "opener";
  opener.command_handler = [&seen](Invocation& inv) {
    seen = inv.scope;
    inv.respond(json(nullptr));
    return true;
  };
  modules_.add(std::move(opener));
  ASSERT_EQ(call("plugin:opener|open_url", origin_ + "/app", json{{"url", "x"}}), CallOutcome(json(nullptr)));
  ASSERT_EQ(seen.allow.size(), 1u);
  EXPECT_EQ(seen.allow[0], (json{{"url", origin_ + "/api/mail/connect/*"}}));
  EXPECT_TRUE(seen.deny.empty());
}

}  // namespace
}  // namespace tavrin::app
