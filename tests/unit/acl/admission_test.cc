// The shell's policy as the command bridge sees it: one table of calls and
// what the admission check answers for each.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/policy/acl.h"
#include "framework/core/local_origin.h"
#include "config/permissions/permission_data.h"

namespace tavrin::acl {
namespace {

constexpr std::string_view kOrigin = "https://workspace.example.com";

// What the page's origin class is decided against.
enum class Origins {
  kShell,           // as the shell runs: frontend base URL = origin + "/app"
  kNoFrontendBase,  // the service's pages then count as remote
  kAssetScheme,     // a module serving "asset:" as http://asset.localhost
};

OriginInfo origin_info(Origins which) {
  OriginInfo info{std::nullopt, *url::parse(app::kLocalOrigin), {}};
  switch (which) {
    case Origins::kShell:
      info.frontend_base_url = *url::parse(std::string(kOrigin) + "/app");
      break;
    case Origins::kNoFrontendBase:
      break;
    case Origins::kAssetScheme:
      info.frontend_base_url = *url::parse(std::string(kOrigin) + "/app");
      info.module_uri_schemes = {"asset"};
      break;
  }
  return info;
}

// The admitting entries by execution context ("local" or the remote
// pattern's text) and the admitted scopes' allow lists; nullopt: refused.
struct Outcome {
  std::vector<std::string> entries;
  std::vector<nlohmann::json> scope_allows;
  bool operator==(const Outcome&) const = default;
};

const std::string kRemoteOrigin(kOrigin);
const std::string kRemoteBelow = std::string(kOrigin) + "/*";
const nlohmann::json kMailConnect =
    nlohmann::json::array({{{"url", std::string(kOrigin) + "/api/mail/connect/*"}}});

const std::optional<Outcome> kRefused;
const Outcome kLocal{{"local"}, {}};
const Outcome kRemote{{kRemoteOrigin, kRemoteBelow}, {}};

struct Case {
  std::string_view command;
  std::string_view window;
  std::string_view webview;
  std::string_view page;
  Origins origins;
  std::optional<Outcome> expected;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.command << " from window '" << c.window << "', webview '" << c.webview
            << "' at " << c.page << " (origins " << static_cast<int>(c.origins) << ")";
}

constexpr auto kShell = Origins::kShell;
constexpr auto kNoBase = Origins::kNoFrontendBase;
constexpr auto kAsset = Origins::kAssetScheme;

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // The hosted page and every other page of the service origin are
      // local through the frontend base URL.
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com/app", kShell, kLocal},
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com/app/inbox/42", kShell, kLocal},
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com/", kShell, kLocal},
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com/settings?tab=mail", kShell, kLocal},
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com/app#inbox", kShell, kLocal},
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com:443/app", kShell, kLocal},
      {"plugin:notification|notify", "main", "main", "https://WORKSPACE.Example.COM/app", kShell, kLocal},
      {"plugin:notification|notify", "main", "main", "https://someone:secret@workspace.example.com/app", kShell, kLocal},
      {"plugin:notification|is_permission_granted", "main", "main", "https://workspace.example.com/app", kShell, kLocal},
      {"plugin:notification|request_permission", "main", "main", "https://workspace.example.com/app", kShell, kLocal},
      {"plugin:notification|register_listener", "main", "main", "https://workspace.example.com/app", kShell, kLocal},
      {"plugin:notification|get_active", "main", "main", "https://workspace.example.com/app", kShell, kLocal},
      {"plugin:notification|permission_state", "main", "main", "https://workspace.example.com/app", kShell, kLocal},
      {"plugin:opener|open_url", "main", "main", "https://workspace.example.com/app", kShell,
       Outcome{{"local"}, {kMailConnect}}},
      // The shell's own origin, exactly; the webview label does not matter
      // when the window's does.
      {"plugin:notification|notify", "main", "main", "http://tavrin.localhost/", kShell, kLocal},
      {"plugin:notification|notify", "main", "main", "http://tavrin.localhost:80/index.html", kShell, kLocal},
      {"plugin:notification|notify", "main", "main", "http://TAVRIN.localhost/x?y#z", kShell, kLocal},
      {"plugin:notification|notify", "main", "other", "http://tavrin.localhost/", kShell, kLocal},
      // Any other port of that name is whatever program listens there.
      {"plugin:notification|notify", "main", "main", "http://tavrin.localhost:1420/index.html", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "http://tavrin.localhost:8000/", kShell, kRefused},
      {"plugin:opener|open_url", "main", "main", "http://tavrin.localhost:31337/", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "http://tavrin.localhost:443/", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "http://x.tavrin.localhost/", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "http://tavrin.localhost.evil.test/", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "http://localhost/", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "http://127.0.0.1/", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "http://tavrin.localhost:1420/", kNoBase, kRefused},
      {"plugin:opener|open_url", "main", "main", "http://tavrin.localhost/", kShell,
       Outcome{{"local"}, {kMailConnect}}},

      // Other origins.
      {"plugin:notification|notify", "main", "main", "https://evil.example.net/app", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "https://example.com/app", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "https://mail.workspace.example.com/app", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com.evil.net/app", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "http://workspace.example.com/app", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com:8443/app", kShell, kRefused},
      {"plugin:opener|open_url", "main", "main", "https://evil.example.net/api/mail/connect/x", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "https://tavrin.localhost/", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "http://other.localhost/", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "http://asset.localhost/", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "file:///C:/Users/x/page.html", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "about:blank", kShell, kRefused},
      {"plugin:notification|notify", "main", "main", "data:text/html,<p>x</p>", kShell, kRefused},

      // Exact, case-sensitive command strings.
      {"plugin:notification|Notify", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:Notification|notify", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"Plugin:notification|notify", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:opener|OPEN_URL", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:notification|listChannels", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:notification|registerListener", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:notification|notify ", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:notification||notify", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"notify", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:notification|", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"", "main", "main", "https://workspace.example.com/app", kShell, kRefused},

      // Windows other than "main", whatever the webview is called.
      {"plugin:notification|notify", "settings", "settings", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:notification|notify", "other", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:notification|notify", "Main", "Main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:notification|notify", "main2", "main2", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:notification|notify", "", "", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:opener|open_url", "popup", "popup", "http://tavrin.localhost/", kShell, kRefused},

      // Everything the capability does not grant.
      {"plugin:opener|open_path", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:opener|reveal_item_in_dir", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:dialog|message", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:dialog|open", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:dialog|save", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:dialog|ask", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:dialog|confirm", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:updater|check", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:updater|download", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:updater|install", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:updater|download_and_install", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:window|close", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:window|set_title", "main", "main", "http://tavrin.localhost/", kShell, kRefused},
      {"plugin:path|resolve_directory", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:event|listen", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:app|version", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:webview|create_webview_window", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:image|from_path", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:menu|popup", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:tray|new", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:resources|close", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:tavrin-push|subscribe", "main", "main", "https://workspace.example.com/app", kShell, kRefused},
      {"plugin:tavrin-lock|lock", "main", "main", "https://workspace.example.com/app", kShell, kRefused},

      // Without a frontend base URL the service's pages are remote: both
      // remote entries admit them, and the scope comes once.
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com/app", kNoBase, kRemote},
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com", kNoBase, kRemote},
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com/a/b?c=d#e", kNoBase, kRemote},
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com?only=query", kNoBase, kRemote},
      {"plugin:opener|open_url", "main", "main", "https://workspace.example.com/app", kNoBase,
       Outcome{{kRemoteOrigin, kRemoteBelow}, {kMailConnect}}},
      {"plugin:notification|notify", "main", "main", "http://tavrin.localhost/", kNoBase, kLocal},
      {"plugin:notification|notify", "main", "main", "https://workspace.example.com:8443/app", kNoBase, kRefused},
      {"plugin:notification|notify", "main", "main", "http://workspace.example.com/app", kNoBase, kRefused},
      {"plugin:notification|notify", "main", "main", "https://mail.workspace.example.com/app", kNoBase, kRefused},
      {"plugin:notification|notify", "other", "other", "https://workspace.example.com/app", kNoBase, kRefused},
      {"plugin:dialog|message", "main", "main", "https://workspace.example.com/app", kNoBase, kRefused},

      // Hosts named after a module's URI scheme are local.
      {"plugin:notification|notify", "main", "main", "http://asset.localhost/picture.png", kAsset, kLocal},
      {"plugin:notification|notify", "main", "main", "http://asset.localhost:8080/", kAsset, kRefused},
      {"plugin:notification|notify", "main", "main", "http://x.asset.localhost/", kAsset, kRefused},
      {"plugin:notification|notify", "main", "main", "https://asset.localhost/", kAsset, kRefused},
      {"plugin:notification|notify", "main", "main", "http://assets.localhost/", kAsset, kRefused},
  };
  return table;
}

std::optional<Outcome> describe(const std::expected<Admission, Refused>& result) {
  if (!result) return std::nullopt;
  Outcome out;
  for (const AdmissionEntry* entry : result->entries) {
    out.entries.push_back(std::holds_alternative<LocalContext>(entry->context)
                              ? "local"
                              : std::get<RemoteContext>(entry->context).pattern_text);
  }
  for (const ResolvedScope* scope : result->scopes) {
    EXPECT_TRUE(scope->deny.empty());
    out.scope_allows.push_back(nlohmann::json(scope->allow));
  }
  EXPECT_EQ(result->global_scope, nullptr);
  return out;
}

std::string to_text(const std::optional<Outcome>& o) {
  if (!o) return "refused";
  std::string text = "admitted by";
  for (const auto& e : o->entries) text += " [" + e + "]";
  for (const auto& s : o->scope_allows) text += " scope " + s.dump();
  return text;
}

TEST(ShellPolicy, AdmitsExactlyTheGrantedCallsFromTheMainWindow) {
  auto data = config::make_permission_data(kOrigin);
  ASSERT_TRUE(data.has_value()) << data.error().message;
  for (const Case& c : cases()) {
    SCOPED_TRACE(::testing::PrintToString(c));
    auto page = url::parse(c.page);
    ASSERT_TRUE(page.has_value()) << page.error().reason;
    const OriginInfo origins = origin_info(c.origins);
    auto result = check(*data, c.command, Caller{c.window, c.webview, *page}, origins);
    EXPECT_EQ(to_text(describe(result)), to_text(c.expected));
  }
}

}  // namespace
}  // namespace tavrin::acl
