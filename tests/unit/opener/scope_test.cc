// The scope check of open_url over hand-made scopes: glob matching over
// the url as sent, what each app setting covers, denied entries first, and
// entries that cannot be read.
#include <gtest/gtest.h>

#include "page_services/opener/launch_target.h"
#include "page_services/opener/url_scope.h"

namespace tavrin::page_services::opener {
namespace {

using nlohmann::json;

const std::string kConnect = "https://mail.example.test/api/mail/connect/*";

json entry(std::string url) { return json{{"url", std::move(url)}}; }
json entry(std::string url, json app) { return json{{"url", std::move(url)}, {"app", std::move(app)}}; }

TEST(UrlScope, AllowsExactlyWhatItsEntriesCover) {
  struct Case {
    const char* name;
    app::CommandScope scope;
    std::string url;
    std::optional<std::string> with;
    bool allowed;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"no entries", {}, "https://mail.example.test/api/mail/connect/x", none, false},
      // Matching is over the whole string, byte for byte.
      {"under the pattern", {{entry(kConnect)}, {}}, "https://mail.example.test/api/mail/connect/g", none, true},
      {"star matches nothing", {{entry(kConnect)}, {}}, "https://mail.example.test/api/mail/connect/", none, true},
      {"star crosses slashes", {{entry(kConnect)}, {}}, "https://mail.example.test/api/mail/connect/a/b?c=/d#e",
       none, true},
      {"prefix only", {{entry(kConnect)}, {}}, "https://mail.example.test/api/mail/connect", none, false},
      {"case-sensitive host", {{entry(kConnect)}, {}}, "https://Mail.example.test/api/mail/connect/g", none, false},
      {"not normalised", {{entry(kConnect)}, {}}, "https://mail.example.test:443/api/mail/connect/g", none, false},
      {"anchored at the start", {{entry(kConnect)}, {}},
       "https://evil.test/?https://mail.example.test/api/mail/connect/g", none, false},
      {"host continues", {{entry(kConnect)}, {}}, "https://mail.example.test.evil/api/mail/connect/g", none, false},
      {"question mark is one byte", {{entry("tel:+1555010?")}, {}}, "tel:+15550100", none, true},
      {"question mark is exactly one byte", {{entry("tel:+1555010?")}, {}}, "tel:+1555010", none, false},
      {"bracket set", {{entry("mailto:[a-c]@x")}, {}}, "mailto:b@x", none, true},
      {"outside the bracket set", {{entry("mailto:[a-c]@x")}, {}}, "mailto:d@x", none, false},
      {"leading dot is ordinary", {{entry("*")}, {}}, ".hidden", none, true},
      {"any allowed entry will do", {{entry("https://a.test/*"), entry(kConnect)}, {}},
       "https://mail.example.test/api/mail/connect/g", none, true},
      // The app setting.
      {"no setting: without with", {{entry("*")}, {}}, "https://a.test/", none, true},
      {"no setting: with a program", {{entry("*")}, {}}, "https://a.test/", "firefox", false},
      {"true: a program", {{entry("*", true)}, {}}, "https://a.test/", "firefox", true},
      {"true: without with", {{entry("*", true)}, {}}, "https://a.test/", none, false},
      {"false: a program", {{entry("*", false)}, {}}, "https://a.test/", "firefox", false},
      {"false: without with", {{entry("*", false)}, {}}, "https://a.test/", none, false},
      {"name: that program", {{entry("*", "firefox")}, {}}, "https://a.test/", "firefox", true},
      {"name: exactly", {{entry("*", "firefox")}, {}}, "https://a.test/", "Firefox", false},
      {"name: without with", {{entry("*", "firefox")}, {}}, "https://a.test/", none, false},
      {"an empty program is still a program", {{entry("*")}, {}}, "https://a.test/", "", false},
      // Denied entries win.
      {"denied", {{entry("*")}, {entry("https://a.test/private/*")}}, "https://a.test/private/x", none, false},
      {"denied elsewhere", {{entry("*")}, {entry("https://a.test/private/*")}}, "https://a.test/public", none, true},
      {"denial for a program only", {{entry("*")}, {entry("*", "firefox")}}, "https://a.test/", none, true},
      {"denial for that program", {{entry("*", true)}, {entry("*", "firefox")}}, "https://a.test/", "firefox",
       false},
      {"denial for another program", {{entry("*", true)}, {entry("*", "firefox")}}, "https://a.test/", "chromium",
       true},
      // Entries that cannot be read: allow nothing, deny everything.
      {"allowed glob does not compile", {{entry("https://a.test/[")}, {}}, "https://a.test/[", none, false},
      {"allowed entry not an object", {{json("*")}, {}}, "https://a.test/", none, false},
      {"allowed entry without url", {{json{{"path", "*"}}}, {}}, "https://a.test/", none, false},
      {"allowed app setting of another type", {{entry("*", 1)}, {}}, "https://a.test/", none, false},
      {"denied glob does not compile", {{entry("*")}, {entry("[")}}, "https://a.test/", none, false},
      {"denied entry not an object", {{entry("*")}, {json(nullptr)}}, "https://a.test/", none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = check_url_scope(c.scope, c.url, c.with);
    EXPECT_EQ(result.has_value(), c.allowed);
    if (!result) {
      EXPECT_EQ(result.error(), refusal_text(c.url, c.with));
    }
  }
}

TEST(UrlScope, RefusalNamesTheUrlAsSentAndTheProgram) {
  EXPECT_EQ(refusal_text("HTTPS://x.test/a b", std::nullopt), "Not allowed to open url HTTPS://x.test/a b");
  EXPECT_EQ(refusal_text("https://x.test/", "inAppBrowser"),
            "Not allowed to open url https://x.test/ with inAppBrowser");
  EXPECT_EQ(refusal_text("https://x.test/", ""), "Not allowed to open url https://x.test/ with ");
}

// The launched form under a scope wide enough to admit any text: only an
// absolute URL without credentials gets through, as its href.
TEST(LaunchTarget, OnlyAnAbsoluteUrlWithoutCredentialsAsItsHref) {
  const app::CommandScope scope{{entry("*"), entry("*", true)}, {entry("https://a.test/private/*")}};
  struct Case {
    std::string url;
    std::optional<std::string> with;
    std::expected<std::string, std::string> outcome;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"https://a.test/x y", none, "https://a.test/x%20y"},
      {"HTTPS://A.TEST:443/x", none, "https://a.test/x"},
      {"mailto:a@b.test", none, "mailto:a@b.test"},
      {".hidden", none, std::unexpected("Not allowed to open url .hidden: it is not an absolute URL")},
      {"https://u:p@a.test/", none,
       std::unexpected("Not allowed to open url https://u:p@a.test/: it carries a user name or password")},
      {"https://u@a.test/", "firefox",
       std::unexpected("Not allowed to open url https://u@a.test/ with firefox: it carries a user name or password")},
      {"https://a.test/public/../private/x", none,
       std::unexpected("Not allowed to open url https://a.test/public/../private/x: it reads as "
                       "https://a.test/private/x, which is outside the allowed scope")},
  };
  for (const auto& c : cases) EXPECT_EQ(launch_target(scope, c.url, c.with), c.outcome) << c.url;
}

}  // namespace
}  // namespace tavrin::page_services::opener
