#include "framework/core/admission.h"

#include <memory>

#include "framework/policy/acl.h"
#include "framework/core/local_origin.h"

namespace tavrin::app {
namespace {

std::optional<CommandScope> refuse_all(std::string_view, const Caller&) { return std::nullopt; }

}  // namespace

AdmissionCheck admission_check(const Context& context) {
  auto local = url::parse(kLocalOrigin);
  // Without permission data, or without a local origin to tell local pages
  // from remote ones, nothing is admitted.
  if (!context.permissions || !local) return refuse_all;
  acl::OriginInfo origins{context.config.frontend_base_url, std::move(*local), {}};
  return [permissions = context.permissions, origins = std::move(origins)](
             std::string_view command, const Caller& caller) -> std::optional<CommandScope> {
    auto admitted =
        acl::check(*permissions, command,
                   acl::Caller{caller.window_label, caller.webview_label, caller.page_url}, origins);
    if (!admitted) return std::nullopt;
    CommandScope scope;
    auto take = [&scope](const acl::ResolvedScope& s) {
      scope.allow.insert(scope.allow.end(), s.allow.begin(), s.allow.end());
      scope.deny.insert(scope.deny.end(), s.deny.begin(), s.deny.end());
    };
    for (const auto* s : admitted->scopes) take(*s);
    if (admitted->global_scope) take(*admitted->global_scope);
    return scope;
  };
}

}  // namespace tavrin::app
