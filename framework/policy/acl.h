// The permission policy's public face: the resolved permission data and the
// admission check the command bridge runs before any module sees a call.
//
// The data is built once at start (patterns compiled then) and never changes
// afterwards, so every function here may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "standards/glob/glob.h"
#include "standards/url/url.h"
#include "standards/urlpattern/url_pattern.h"

namespace tavrin::acl {

struct LocalContext {};
struct RemoteContext {
  std::string pattern_text;  // as authored, for diagnostics
  urlpattern::UrlPattern pattern;
};
using ExecutionContext = std::variant<LocalContext, RemoteContext>;

struct LabelPattern {
  std::string text;
  glob::Glob glob;
};

struct AdmissionEntry {
  ExecutionContext context;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  std::optional<std::uint64_t> scope;
};

struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // references, e.g. "allow-notify", "core:path:default"
};

struct Manifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;
};

// Tables keyed by text compare transparently, so a lookup by string_view
// allocates nothing.
using CommandTable = std::map<std::string, std::vector<AdmissionEntry>, std::less<>>;

struct PermissionData {
  CommandTable admission;  // full command string → entries, in table order
  CommandTable deny;
  std::map<std::uint64_t, ResolvedScope> scopes;
  std::map<std::string, ResolvedScope, std::less<>> global_scopes;  // module name → scope
  std::optional<Manifest> app_manifest;
  std::map<std::string, Manifest> manifests;  // module key ("core:path") → manifest
};

// What the page's origin class is decided against: the configuration's
// frontend base URL, the shell's own local origin (framework/core/local_origin.h) and
// the URI schemes modules serve as "<scheme>.localhost" hosts.
struct OriginInfo {
  std::optional<url::Url> frontend_base_url;
  url::Url local_origin;
  std::vector<std::string> module_uri_schemes;  // none in this program
};

enum class PageOrigin { kLocal, kRemote };

// Local when the page is on the local origin exactly (scheme, domain and
// port); or the frontend base URL is set and the page has its scheme, host
// and port (so the whole hosted origin counts as local); or the page has the
// local origin's scheme and port on a "<scheme>.localhost" host whose first
// label is a module URI scheme. Remote otherwise.
PageOrigin classify_page(const url::Url& page, const OriginInfo& origins);

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  const url::Url& page_url;
};

// An admitted call: the admitting entries, in table order, and the resolved
// scopes that go with them, each scope once, in the order of the first entry
// naming it (entries without a scope contribute none). The pointers point
// into the PermissionData checked against and live as long as it does.
struct Admission {
  std::vector<const AdmissionEntry*> entries;
  std::vector<const ResolvedScope*> scopes;
  const ResolvedScope* global_scope = nullptr;  // of the command's module, if any
};

struct Refused {};

// Decides whether `caller` may call `command` (the full command string as
// the page sent it, "plugin:<module>|<command>"):
//   1. refused when a deny entry's execution context matches the page
//      (deny entries do not look at labels);
//   2. refused when the admission table has no row for the command;
//   3. otherwise admitted with the row's entries whose execution context
//      matches the page and whose window patterns match the window label or
//      webview patterns match the webview label; refused when none does.
// A local context matches local pages only; a remote context matches remote
// pages whose full URL its pattern matches. An admitting entry whose scope
// number is missing from the scope store refuses the call rather than drop
// that scope's deny list. Exact, case-sensitive lookups; nothing is
// compiled per call.
std::expected<Admission, Refused> check(const PermissionData& data, std::string_view command,
                                        const Caller& caller, const OriginInfo& origins);

}  // namespace tavrin::acl
