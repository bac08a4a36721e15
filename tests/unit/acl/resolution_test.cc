// Resolving capabilities into permission data: the shell's own tables, and
// the resolution rules on small hand-made capabilities.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "framework/policy/acl.h"
#include "framework/policy/capability.h"
#include "framework/core/local_origin.h"
#include "config/permissions/module_manifests.h"
#include "config/permissions/permission_data.h"

namespace tavrin::acl {
namespace {

constexpr std::string_view kServiceOrigin = "https://workspace.example.com";

const std::vector<std::string> kNotificationDefault = {
    "allow-is-permission-granted", "allow-request-permission", "allow-notify",
    "allow-register-action-types", "allow-register-listener",  "allow-cancel",
    "allow-get-pending",           "allow-remove-active",      "allow-get-active",
    "allow-check-permissions",     "allow-show",               "allow-batch",
    "allow-list-channels",         "allow-delete-channel",     "allow-create-channel",
    "allow-permission-state",
};

std::vector<std::string> keys(const auto& map) {
  std::vector<std::string> out;
  for (const auto& [key, value] : map) out.push_back(key);
  return out;
}

std::vector<std::string> texts(const std::vector<LabelPattern>& patterns) {
  std::vector<std::string> out;
  for (const auto& p : patterns) out.push_back(p.text);
  return out;
}

std::string context_text(const ExecutionContext& context) {
  return std::holds_alternative<LocalContext>(context)
             ? "local"
             : std::get<RemoteContext>(context).pattern_text;
}

// Every row has the three entries local, origin, origin + "/*", all for the
// window "main" and no webview; only open_url carries scope 1.
void expect_shell_tables(const PermissionData& data, const std::string& origin) {
  std::vector<std::string> expected_rows;
  for (std::string command :
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission",
        "show"}) {
    expected_rows.push_back("plugin:notification|" + command);
  }
  expected_rows.push_back("plugin:opener|open_url");
  EXPECT_EQ(keys(data.admission), expected_rows);

  for (const auto& [command, entries] : data.admission) {
    SCOPED_TRACE(command);
    ASSERT_EQ(entries.size(), 3u);
    const std::vector<std::string> contexts = {context_text(entries[0].context),
                                               context_text(entries[1].context),
                                               context_text(entries[2].context)};
    EXPECT_EQ(contexts, (std::vector<std::string>{"local", origin, origin + "/*"}));
    const std::optional<std::uint64_t> scope =
        command == "plugin:opener|open_url" ? std::optional<std::uint64_t>(1) : std::nullopt;
    for (const AdmissionEntry& entry : entries) {
      EXPECT_EQ(texts(entry.windows), std::vector<std::string>{"main"});
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_EQ(entry.scope, scope);
    }
  }

  EXPECT_TRUE(data.deny.empty());
  ASSERT_EQ(data.scopes.size(), 1u);
  ASSERT_TRUE(data.scopes.contains(1));
  EXPECT_EQ(nlohmann::json(data.scopes.at(1).allow),
            nlohmann::json::array({{{"url", origin + "/api/mail/connect/*"}}}));
  EXPECT_TRUE(data.scopes.at(1).deny.empty());
  EXPECT_TRUE(data.global_scopes.empty());
  EXPECT_FALSE(data.app_manifest.has_value());
}

TEST(ShellPolicy, ResolvesToTheGrantedRowsAndScope) {
  auto data = config::make_permission_data(kServiceOrigin);
  ASSERT_TRUE(data.has_value()) << data.error().message;
  expect_shell_tables(*data, std::string(kServiceOrigin));
}

TEST(ShellPolicy, AnotherOriginGetsItsOwnPatternsAndScope) {
  const std::string origin = "http://127.0.0.1:8443";
  auto data = config::make_permission_data(origin);
  ASSERT_TRUE(data.has_value()) << data.error().message;
  expect_shell_tables(*data, origin);

  // The patterns are that origin's, not the default one's.
  const OriginInfo remote_only{std::nullopt, *url::parse(app::kLocalOrigin), {}};
  auto admitted = [&](std::string_view page) {
    return check(*data, "plugin:notification|notify", Caller{"main", "main", *url::parse(page)},
                 remote_only)
        .has_value();
  };
  EXPECT_TRUE(admitted("http://127.0.0.1:8443/app?x=1"));
  EXPECT_FALSE(admitted("http://127.0.0.1/app"));
  EXPECT_FALSE(admitted("https://workspace.example.com/app"));
}

TEST(ShellPolicy, ManifestsOfTheSixteenModules) {
  auto data = config::make_permission_data(kServiceOrigin);
  ASSERT_TRUE(data.has_value()) << data.error().message;
  const auto& m = data->manifests;
  EXPECT_EQ(keys(m), (std::vector<std::string>{
                         "core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                         "core:resources", "core:tray", "core:webview", "core:window", "dialog",
                         "notification", "opener", "tavrin-lock", "tavrin-push", "updater"}));

  ASSERT_TRUE(m.at("notification").default_set.has_value());
  EXPECT_EQ(m.at("notification").default_set->permissions, kNotificationDefault);

  ASSERT_TRUE(m.at("core").default_set.has_value());
  EXPECT_EQ(m.at("core").default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default",
                                      "core:window:default", "core:webview:default",
                                      "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default",
                                      "core:tray:default"}));
  EXPECT_TRUE(m.at("core").permissions.empty());

  for (const char* empty : {"tavrin-push", "tavrin-lock"}) {
    SCOPED_TRACE(empty);
    EXPECT_FALSE(m.at(empty).default_set.has_value());
    EXPECT_TRUE(m.at(empty).permissions.empty());
    EXPECT_TRUE(m.at(empty).sets.empty());
  }
}

// "allow-x" admits exactly command x, "deny-x" refuses exactly x, and every
// default set names permissions that exist: a misspelt identifier or
// command in the authored manifests shows here.
TEST(ShellPolicy, ManifestPermissionsAreNamedAfterTheirCommands) {
  for (const auto& [module, manifest] : config::module_manifests()) {
    for (const auto& [id, permission] : manifest.permissions) {
      SCOPED_TRACE(module + ":" + id);
      EXPECT_EQ(permission.identifier, id);
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      const auto& commands = allow ? permission.commands_allow : permission.commands_deny;
      ASSERT_EQ(commands.size(), 1u);
      std::string hyphenated = commands[0];
      std::ranges::replace(hyphenated, '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphenated);
      EXPECT_TRUE((allow ? permission.commands_deny : permission.commands_allow).empty());
      EXPECT_EQ(manifest.permissions.contains((allow ? "deny-" : "allow-") + hyphenated), true);
    }
    if (!manifest.default_set) continue;
    // Each default set resolves on its own: every reference names something.
    Capability probe;
    probe.windows = {"main"};
    probe.local = true;
    probe.permissions = {Grant{module + ":default", std::nullopt, std::nullopt}};
    auto resolved = resolve(probe, config::module_manifests());
    EXPECT_TRUE(resolved.has_value()) << module << ": " << resolved.error().message;
  }
}

// A small module set for the resolution rules.
std::map<std::string, Manifest> test_manifests() {
  auto permission = [](std::string id, std::vector<std::string> allow,
                       std::vector<std::string> deny = {}) {
    Permission p;
    p.identifier = std::move(id);
    p.commands_allow = std::move(allow);
    p.commands_deny = std::move(deny);
    return p;
  };
  Manifest files;
  files.permissions.emplace("allow-read", permission("allow-read", {"read"}));
  files.permissions.emplace("allow-write", permission("allow-write", {"write"}));
  files.permissions.emplace("deny-remove", permission("deny-remove", {}, {"remove"}));
  files.permissions.emplace("allow-remove", permission("allow-remove", {"remove"}));
  Permission home = permission("scope-home", {});
  home.scope_allow = std::vector<nlohmann::json>{{{"path", "$HOME/*"}}};
  files.permissions.emplace("scope-home", home);
  files.sets.emplace("read-only", PermissionSet{"read-only", "", {"allow-read"}});
  files.sets.emplace("everything",
                     PermissionSet{"everything", "", {"read-only", "allow-read", "allow-write"}});
  files.default_set = PermissionSet{"default", "", {"read-only", "core:clock:default"}};
  files.sets.emplace("loop-a", PermissionSet{"loop-a", "", {"loop-b"}});
  files.sets.emplace("loop-b", PermissionSet{"loop-b", "", {"allow-read", "loop-a"}});

  Manifest clock;
  clock.permissions.emplace("allow-now", permission("allow-now", {"now"}));
  clock.default_set = PermissionSet{"default", "", {"allow-now"}};

  Manifest bare;  // no default set
  bare.permissions.emplace("allow-x", permission("allow-x", {"x"}));

  return {{"files", files}, {"core:clock", clock}, {"bare", bare}};
}

Capability test_capability(std::vector<Grant> grants) {
  Capability c;
  c.identifier = "test";
  c.windows = {"main", "panel-*"};
  c.webviews = {"preview"};
  c.local = false;
  c.remote_urls = {"https://a.test/app/*"};
  c.permissions = std::move(grants);
  return c;
}

Grant grant(std::string permission, std::vector<nlohmann::json> allow = {}) {
  Grant g;
  g.permission = std::move(permission);
  if (!allow.empty()) g.scope_allow = std::move(allow);
  return g;
}

TEST(Resolution, SetsExpandOncePerGrantAndGeneralModulesDropTheirPrefix) {
  auto data = resolve(test_capability({grant("files:everything"), grant("files:default")}),
                      test_manifests());
  ASSERT_TRUE(data.has_value()) << data.error().message;
  EXPECT_EQ(keys(data->admission),
            (std::vector<std::string>{"plugin:clock|now", "plugin:files|read",
                                      "plugin:files|write"}));
  // "read" reached twice through "everything" counts once; once more
  // through the second grant.
  EXPECT_EQ(data->admission.at("plugin:files|read").size(), 2u);
  const AdmissionEntry& entry = data->admission.at("plugin:files|write").at(0);
  EXPECT_EQ(context_text(entry.context), "https://a.test/app/*");
  EXPECT_EQ(texts(entry.windows), (std::vector<std::string>{"main", "panel-*"}));
  EXPECT_EQ(texts(entry.webviews), std::vector<std::string>{"preview"});
  EXPECT_FALSE(entry.scope.has_value());
}

TEST(Resolution, ScopesAreNumberedPerGrantAndScopeOnlyPermissionsGoGlobal) {
  auto data = resolve(test_capability({grant("files:allow-read", {{{"path", "/a"}}}),
                                       grant("files:allow-write"),
                                       grant("files:allow-read", {{{"path", "/b"}}}),
                                       grant("files:scope-home")}),
                      test_manifests());
  ASSERT_TRUE(data.has_value()) << data.error().message;
  EXPECT_EQ(data->scopes.size(), 2u);
  EXPECT_EQ(nlohmann::json(data->scopes.at(1).allow), nlohmann::json::parse(R"([{"path":"/a"}])"));
  EXPECT_EQ(nlohmann::json(data->scopes.at(2).allow), nlohmann::json::parse(R"([{"path":"/b"}])"));
  const auto& read = data->admission.at("plugin:files|read");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].scope, 1u);
  EXPECT_EQ(read[1].scope, 2u);
  ASSERT_TRUE(data->global_scopes.contains("files"));
  EXPECT_EQ(nlohmann::json(data->global_scopes.at("files").allow),
            nlohmann::json::parse(R"([{"path":"$HOME/*"}])"));

  // The check hands over both scopes and the module's global scope.
  const OriginInfo origins{std::nullopt, *url::parse(app::kLocalOrigin), {}};
  auto admitted = check(*data, "plugin:files|read",
                        Caller{"panel-2", "x", *url::parse("https://a.test/app/doc")}, origins);
  ASSERT_TRUE(admitted.has_value());
  ASSERT_EQ(admitted->scopes.size(), 2u);
  EXPECT_EQ(admitted->scopes[0], &data->scopes.at(1));
  EXPECT_EQ(admitted->scopes[1], &data->scopes.at(2));
  EXPECT_EQ(admitted->global_scope, &data->global_scopes.at("files"));
  // By webview label alone.
  EXPECT_TRUE(check(*data, "plugin:files|read",
                    Caller{"other", "preview", *url::parse("https://a.test/app/doc")}, origins));
  EXPECT_FALSE(check(*data, "plugin:files|read",
                     Caller{"other", "other", *url::parse("https://a.test/app/doc")}, origins));
  EXPECT_FALSE(check(*data, "plugin:files|read",
                     Caller{"main", "main", *url::parse("https://a.test/other")}, origins));
}

TEST(Resolution, DenyWinsOverAdmissionWhateverTheLabels) {
  Capability allowing = test_capability({grant("files:allow-remove")});
  allowing.local = true;
  auto data = resolve(allowing, test_manifests());
  ASSERT_TRUE(data.has_value()) << data.error().message;
  // Denied on local pages, for a window nobody has.
  Capability denying = test_capability({grant("files:deny-remove")});
  denying.windows = {"nobody"};
  denying.webviews = {};
  denying.local = true;
  denying.remote_urls = {};
  auto denied = resolve(denying, test_manifests());
  ASSERT_TRUE(denied.has_value()) << denied.error().message;
  EXPECT_TRUE(denied->admission.empty());
  data->deny = denied->deny;

  const OriginInfo origins{std::nullopt, *url::parse(app::kLocalOrigin), {}};
  EXPECT_FALSE(check(*data, "plugin:files|remove",
                     Caller{"main", "main", *url::parse("http://tavrin.localhost/")}, origins));
  EXPECT_TRUE(check(*data, "plugin:files|remove",
                    Caller{"main", "main", *url::parse("https://a.test/app/x")}, origins));
}

struct Invalid {
  std::string_view what;
  Capability capability;
  std::string_view message_part;
};

TEST(Resolution, AnythingThatDoesNotCompileOrNameSomethingFails) {
  auto with = [](auto change) {
    Capability c = test_capability({grant("files:allow-read")});
    change(c);
    return c;
  };
  const std::vector<Invalid> cases = {
      {"window glob", with([](Capability& c) { c.windows = {"[main"}; }), "window pattern '[main'"},
      {"webview glob", with([](Capability& c) { c.webviews = {"x\\"}; }), "webview pattern"},
      {"no protocol", with([](Capability& c) { c.remote_urls = {"a.test/app"}; }), "remote URL pattern"},
      {"open group", with([](Capability& c) { c.remote_urls = {"https://a.test/("}; }), "remote URL pattern"},
      {"bad host", with([](Capability& c) { c.remote_urls = {"https://a b.test"}; }), "remote URL pattern"},
      {"second pattern", with([](Capability& c) { c.remote_urls.push_back("https://a.test/:x(["); }),
       "remote URL pattern"},
      {"unknown module", test_capability({grant("nope:allow-read")}), "unknown module"},
      {"unknown permission", test_capability({grant("files:allow-fly")}), "unknown permission"},
      {"no module", test_capability({grant("allow-read")}), "does not name a module"},
      {"no default set", test_capability({grant("files:allow-read"), grant("bare:default")}),
       "unknown permission 'bare:default'"},
      {"set cycle", test_capability({grant("files:loop-a")}), "contains itself"},
  };
  for (const Invalid& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = resolve(c.capability, test_manifests());
    ASSERT_FALSE(data.has_value());
    EXPECT_NE(data.error().message.find(c.message_part), std::string::npos) << data.error().message;
  }
}

}  // namespace
}  // namespace tavrin::acl
