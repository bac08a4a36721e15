#include "page_services/opener/url_scope.h"

#include "standards/glob/glob.h"

namespace tavrin::page_services::opener {
namespace {

enum class Match { kNo, kYes, kUnreadable };

bool app_covers(const nlohmann::json* app, const std::optional<std::string>& with) {
  if (!app) return !with.has_value();
  if (app->is_boolean()) return app->get<bool>() && with.has_value();
  return with.has_value() && app->get_ref<const std::string&>() == *with;
}

Match entry_matches(const nlohmann::json& entry, std::string_view url,
                    const std::optional<std::string>& with) {
  if (!entry.is_object()) return Match::kUnreadable;
  auto pattern = entry.find("url");
  if (pattern == entry.end() || !pattern->is_string()) return Match::kUnreadable;
  const nlohmann::json* app = nullptr;
  if (auto a = entry.find("app"); a != entry.end()) {
    if (!a->is_boolean() && !a->is_string()) return Match::kUnreadable;
    app = &*a;
  }
  auto glob = glob::Glob::compile(pattern->get_ref<const std::string&>());
  if (!glob) return Match::kUnreadable;
  return glob->matches(url) && app_covers(app, with) ? Match::kYes : Match::kNo;
}

}  // namespace

std::string refusal_text(std::string_view url, const std::optional<std::string>& with) {
  std::string text = "Not allowed to open url " + std::string(url);
  if (with) text += " with " + *with;
  return text;
}

std::expected<void, std::string> check_url_scope(const app::CommandScope& scope,
                                                 std::string_view url,
                                                 const std::optional<std::string>& with) {
  // A deny entry we cannot read might have been meant for this url.
  for (const auto& entry : scope.deny) {
    if (entry_matches(entry, url, with) != Match::kNo) {
      return std::unexpected(refusal_text(url, with));
    }
  }
  for (const auto& entry : scope.allow) {
    if (entry_matches(entry, url, with) == Match::kYes) return {};
  }
  return std::unexpected(refusal_text(url, with));
}

}  // namespace tavrin::page_services::opener
