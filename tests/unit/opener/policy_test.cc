// open_url as the hosted page reaches it: through the bridge, with the
// shell's real permission data (its shipped scope), into the opener
// module. The module opens through an in-memory launcher that records
// what it was asked to open.
#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <mutex>
#include <utility>

#include "framework/core/admission.h"
#include "framework/core/bridge.h"
#include "framework/core/command.h"
#include "config/context_builder.h"
#include "page_services/opener/opener_module.h"

namespace tavrin::page_services::opener {
namespace {

using nlohmann::json;

struct Opened {
  std::string url;
  std::optional<std::string> program;
  bool operator==(const Opened&) const = default;
};

class HostedPage : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = config::build_application_context();
    ASSERT_TRUE(built) << built.error().message;
    context_ = std::move(*built);
    origin_ = std::string(config::built_in_settings().service_origin);
    modules_.add(opener_module([this](const std::string& url, const std::optional<std::string>& program)
                                   -> std::expected<void, app::Error> {
      std::lock_guard lock(mutex_);
      opened_.push_back({url, program});
      if (!failure_.empty()) return std::unexpected(app::Error{failure_});
      return {};
    }));
    bridge_.emplace(modules_, app::admission_check(context_));
  }

  app::CallOutcome call(std::string cmd, json args) {
    std::promise<app::CallOutcome> answer;
    bridge_->dispatch(
        app::PageCall{"main", "main", *url::parse(origin_ + "/app"), std::move(cmd), std::move(args)},
        [&](app::CallOutcome o) { answer.set_value(std::move(o)); }, nullptr);
    return answer.get_future().get();
  }

  std::vector<Opened> take_opened() {
    std::lock_guard lock(mutex_);
    return std::exchange(opened_, {});
  }

  app::Context context_;
  std::string origin_;
  app::ModuleStore modules_;
  std::optional<app::Bridge> bridge_;
  std::mutex mutex_;
  std::vector<Opened> opened_;
  std::string failure_;
};

TEST_F(HostedPage, OpensOnlyMailConnectAddressesWithTheDefaultHandler) {
  const std::string connect = origin_ + "/api/mail/connect/";
  std::string upper_scheme = connect;
  upper_scheme.replace(0, 5, "HTTPS");
  std::string upper_host = connect;
  for (std::size_t i = 8; i < origin_.size(); ++i) upper_host[i] = static_cast<char>(std::toupper(upper_host[i]));
  const auto refused = [](const std::string& url, std::optional<std::string> with = std::nullopt) {
    return app::CallOutcome(std::unexpected("Not allowed to open url " + url + (with ? " with " + *with : "")));
  };
  const app::CallOutcome opened = json(nullptr);

  struct Case {
    const char* name;
    json args;
    app::CallOutcome expected;
  };
  const Case cases[] = {
      {"a connect address", {{"url", connect + "google"}}, opened},
      {"with null is without", {{"url", connect + "google"}, {"with", nullptr}}, opened},
      {"with a query", {{"url", connect + "google?state=a/b&x=1"}}, opened},
      {"with a fragment", {{"url", connect + "google#step-2"}}, opened},
      {"deeper segments", {{"url", connect + "google/callback/x"}}, opened},
      {"the folder itself", {{"url", connect}}, opened},
      {"without the trailing slash", {{"url", origin_ + "/api/mail/connect"}},
       refused(origin_ + "/api/mail/connect")},
      {"upper-case scheme", {{"url", upper_scheme + "google"}}, refused(upper_scheme + "google")},
      {"upper-case host", {{"url", upper_host + "google"}}, refused(upper_host + "google")},
      {"explicit port", {{"url", origin_ + ":443/api/mail/connect/google"}},
       refused(origin_ + ":443/api/mail/connect/google")},
      {"over http", {{"url", "http" + connect.substr(5) + "google"}}, refused("http" + connect.substr(5) + "google")},
      {"another site", {{"url", "https://www.example.com/"}}, refused("https://www.example.com/")},
      {"another path of the service", {{"url", origin_ + "/app"}}, refused(origin_ + "/app")},
      {"mailto", {{"url", "mailto:support@tavrin.test"}}, refused("mailto:support@tavrin.test")},
      {"tel", {{"url", "tel:+15550100"}}, refused("tel:+15550100")},
      {"with the in-app browser", {{"url", connect + "google"}, {"with", "inAppBrowser"}},
       refused(connect + "google", "inAppBrowser")},
      {"with a program", {{"url", connect + "google"}, {"with", "firefox"}}, refused(connect + "google", "firefox")},
      {"with an empty program", {{"url", connect + "google"}, {"with", ""}}, refused(connect + "google", "")},
      {"missing url", json::object(), std::unexpected("command open_url missing required key url")},
      {"url not a string", {{"url", 5}},
       std::unexpected("invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string")},
      {"with not a string", {{"url", connect}, {"with", true}},
       std::unexpected("invalid args `with` for command `open_url`: invalid type: boolean `true`, expected a string")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("plugin:opener|open_url", c.args), c.expected);
    const auto launched = take_opened();
    if (c.expected) {
      EXPECT_EQ(launched, (std::vector<Opened>{{c.args["url"].get<std::string>(), std::nullopt}}));
    } else {
      EXPECT_TRUE(launched.empty()) << "opened " << launched.front().url;
    }
  }
}

// The glob admits the text as sent; what is launched is the URL parser's
// href, which must still be under the connect folder.
TEST_F(HostedPage, LaunchesTheParsedUrlNeverTheRawText) {
  const std::string connect = origin_ + "/api/mail/connect/";
  const auto outside = [](const std::string& url, const std::string& href) {
    return "Not allowed to open url " + url + ": it reads as " + href +
           ", which is outside the allowed scope";
  };
  struct Case {
    const char* name;
    std::string url;
    // The href launched, or the refusal text (nothing launched).
    std::expected<std::string, std::string> outcome;
  };
  const Case cases[] = {
      {"dot-dot traversal", connect + "../../account/delete",
       std::unexpected(outside(connect + "../../account/delete", origin_ + "/api/account/delete"))},
      {"encoded traversal", connect + "%2e%2e/%2E%2e/account/delete",
       std::unexpected(outside(connect + "%2e%2e/%2E%2e/account/delete", origin_ + "/api/account/delete"))},
      {"half-encoded traversal", connect + ".%2e/x",
       std::unexpected(outside(connect + ".%2e/x", origin_ + "/api/mail/x"))},
      {"backslash traversal", connect + "..\\..\\account",
       std::unexpected(outside(connect + "..\\..\\account", origin_ + "/api/account"))},
      {"traversal that stays inside", connect + "a/../google", connect + "google"},
      {"single dot", connect + "./google", connect + "google"},
      {"quotes and spaces", connect + "x\" -new-window \"https://evil.test/",
       connect + "x%22%20-new-window%20%22https://evil.test/"},
      {"space", connect + "a b", connect + "a%20b"},
      {"tab and newline are dropped", connect + "go\togle\n", connect + "google"},
      {"backslash inside", connect + "a\\b", connect + "a/b"},
      {"userinfo in front", "https://user:pw@" + connect.substr(8) + "x",
       std::unexpected("Not allowed to open url https://user:pw@" + connect.substr(8) + "x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = call("plugin:opener|open_url", {{"url", c.url}});
    const auto launched = take_opened();
    if (c.outcome) {
      EXPECT_EQ(got, app::CallOutcome(json(nullptr)));
      EXPECT_EQ(launched, (std::vector<Opened>{{*c.outcome, std::nullopt}}));
    } else {
      EXPECT_EQ(got, app::CallOutcome(std::unexpected(c.outcome.error())));
      EXPECT_TRUE(launched.empty()) << "opened " << launched.front().url;
    }
  }
}

TEST_F(HostedPage, TheSystemsFailureTextReachesThePage) {
  failure_ = "Failed to find default application for content type \u201cx-scheme-handler/https\u201d";
  const std::string url = origin_ + "/api/mail/connect/google";
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", url}}), app::CallOutcome(std::unexpected(failure_)));
  EXPECT_EQ(take_opened(), (std::vector<Opened>{{url, std::nullopt}}));
}

TEST_F(HostedPage, FilesAreRefusedBeforeTheModule) {
  EXPECT_EQ(call("plugin:opener|open_path", {{"path", "/tmp"}}),
            app::CallOutcome(std::unexpected("Command plugin:opener|open_path not allowed by ACL")));
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp"}}}),
            app::CallOutcome(std::unexpected("Command plugin:opener|reveal_item_in_dir not allowed by ACL")));
  EXPECT_TRUE(take_opened().empty());
}


// A scope that lets programs through: the program travels to the launcher,
// except the in-app browser, which is dropped after the check.
TEST(OpenerModule, PassesTheProgramOnButDropsTheInAppBrowser) {
  std::vector<Opened> opened;
  auto module = opener_module([&opened](const std::string& url, const std::optional<std::string>& program)
                                  -> std::expected<void, app::Error> {
    opened.push_back({url, program});
    return {};
  });
  const app::CommandScope scope{{json{{"url", "https://a.test/*"}, {"app", true}}}, {}};
  struct Case {
    std::optional<std::string> with;
    std::optional<std::string> launched_with;
  };
  const Case cases[] = {{"firefox", "firefox"}, {"inAppBrowser", std::nullopt}, {"/usr/bin/x y", "/usr/bin/x y"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.with);
    std::promise<app::CommandResult> answer;
    app::Invocation invocation;
    invocation.module = "opener";
    invocation.command = "open_url";
    invocation.args = json{{"url", "https://a.test/x"}, {"with", *c.with}};
    invocation.scope = scope;
    invocation.respond = [&answer](app::CommandResult r) { answer.set_value(std::move(r)); };
    ASSERT_TRUE(module.command_handler(invocation));
    EXPECT_EQ(answer.get_future().get(), app::CommandResult(json(nullptr)));
    EXPECT_EQ(opened, (std::vector<Opened>{{"https://a.test/x", c.launched_with}}));
    opened.clear();
  }
}

}  // namespace
}  // namespace tavrin::page_services::opener
