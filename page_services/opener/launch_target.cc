#include "page_services/opener/launch_target.h"

#include "page_services/opener/url_scope.h"
#include "standards/url/url.h"

namespace tavrin::page_services::opener {

std::expected<std::string, std::string> launch_target(const app::CommandScope& scope,
                                                      std::string_view url,
                                                      const std::optional<std::string>& with) {
  auto refused = [&](std::string_view why) {
    return std::unexpected(refusal_text(url, with) + ": " + std::string(why));
  };
  auto parsed = url::parse(url);
  if (!parsed) return refused("it is not an absolute URL");
  if (!parsed->username.empty() || !parsed->password.empty()) {
    return refused("it carries a user name or password");
  }
  std::string href = parsed->href();
  if (!check_url_scope(scope, href, with)) {
    return refused("it reads as " + href + ", which is outside the allowed scope");
  }
  return href;
}

}  // namespace tavrin::page_services::opener
