#include "framework/policy/acl.h"

#include <algorithm>

namespace tavrin::acl {
namespace {

constexpr std::string_view kLocalhostSuffix = ".localhost";
constexpr std::string_view kPluginPrefix = "plugin:";

bool is_domain(const url::Url& u) {
  return u.host && u.host->kind == url::HostKind::kDomain;
}

// Rule 1: the shell's own origin, exactly: another port of the same name
// is whatever program listens there.
bool on_local_origin(const url::Url& page, const url::Url& local) {
  return is_domain(page) && page.scheme == local.scheme && page.host == local.host &&
         page.port == local.port;
}

// Rule 2: the page can be written relative to the frontend base URL.
bool relative_to_base(const url::Url& page, const url::Url& base) {
  if (page.has_opaque_path() || base.has_opaque_path()) return false;
  return page.scheme == base.scheme && page.host == base.host && page.port == base.port;
}

// Rule 3: "<scheme>.localhost" for a URI scheme a module serves, on the
// local origin's port only, as rule 1.
bool on_module_scheme_host(const url::Url& page, const OriginInfo& origins) {
  if (!is_domain(page) || page.scheme != origins.local_origin.scheme) return false;
  if (page.port != origins.local_origin.port) return false;
  std::string_view host = page.host->serialized;
  if (!host.ends_with(kLocalhostSuffix)) return false;
  const std::string_view first_label = host.substr(0, host.find('.'));
  return std::ranges::find(origins.module_uri_schemes, first_label) !=
         origins.module_uri_schemes.end();
}

bool context_matches(const ExecutionContext& context, PageOrigin origin, const url::Url& page) {
  if (std::holds_alternative<LocalContext>(context)) return origin == PageOrigin::kLocal;
  return origin == PageOrigin::kRemote && std::get<RemoteContext>(context).pattern.test(page);
}

bool any_label_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns,
                             [&](const LabelPattern& p) { return p.glob.matches(label); });
}

// "plugin:<module>|<command>" → "<module>"; empty for other strings.
std::string_view module_of(std::string_view command) {
  if (!command.starts_with(kPluginPrefix)) return {};
  command.remove_prefix(kPluginPrefix.size());
  const auto bar = command.find('|');
  return bar == std::string_view::npos ? std::string_view{} : command.substr(0, bar);
}

}  // namespace

PageOrigin classify_page(const url::Url& page, const OriginInfo& origins) {
  if (on_local_origin(page, origins.local_origin)) return PageOrigin::kLocal;
  if (origins.frontend_base_url && relative_to_base(page, *origins.frontend_base_url)) {
    return PageOrigin::kLocal;
  }
  if (on_module_scheme_host(page, origins)) return PageOrigin::kLocal;
  return PageOrigin::kRemote;
}

std::expected<Admission, Refused> check(const PermissionData& data, std::string_view command,
                                        const Caller& caller, const OriginInfo& origins) {
  const PageOrigin origin = classify_page(caller.page_url, origins);
  auto matches = [&](const ExecutionContext& context) {
    return context_matches(context, origin, caller.page_url);
  };

  if (auto denied = data.deny.find(command); denied != data.deny.end()) {
    for (const AdmissionEntry& entry : denied->second) {
      if (matches(entry.context)) return std::unexpected(Refused{});
    }
  }

  const auto row = data.admission.find(command);
  if (row == data.admission.end()) return std::unexpected(Refused{});

  Admission admission;
  for (const AdmissionEntry& entry : row->second) {
    if (!matches(entry.context)) continue;
    if (!any_label_matches(entry.webviews, caller.webview_label) &&
        !any_label_matches(entry.windows, caller.window_label)) {
      continue;
    }
    admission.entries.push_back(&entry);
    if (!entry.scope) continue;
    const auto scope = data.scopes.find(*entry.scope);
    // A number without a scope would silently drop the scope's deny list:
    // refuse rather than admit with less restriction than authored.
    if (scope == data.scopes.end()) return std::unexpected(Refused{});
    if (std::ranges::find(admission.scopes, &scope->second) == admission.scopes.end()) {
      admission.scopes.push_back(&scope->second);
    }
  }
  if (admission.entries.empty()) return std::unexpected(Refused{});

  if (auto global = data.global_scopes.find(module_of(command));
      global != data.global_scopes.end()) {
    admission.global_scope = &global->second;
  }
  return admission;
}

}  // namespace tavrin::acl
