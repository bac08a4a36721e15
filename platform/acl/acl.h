// The permission policy's public face: the resolved permission data and the
// admission check the command bridge runs before any module sees a call.
//
// The data is built once at start (patterns compiled then) and never changes
// afterwards, so every function here may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "glob/glob.h"
#include "url/url.h"
#include "urlpattern/url_pattern.h"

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

struct PermissionData {
  std::map<std::string, std::vector<AdmissionEntry>> admission;  // full command string → entries
  std::map<std::string, std::vector<AdmissionEntry>> deny;
  std::map<std::uint64_t, ResolvedScope> scopes;
  std::map<std::string, ResolvedScope> global_scopes;  // module name → scope
  std::optional<Manifest> app_manifest;
  std::map<std::string, Manifest> manifests;  // module key → manifest
};

// What the page's origin class is decided against.
struct OriginInfo {
  std::optional<url::Url> frontend_base_url;
  url::Url local_origin;
  std::vector<std::string> module_uri_schemes;  // none in this program
};

enum class PageOrigin { kLocal, kRemote };

PageOrigin classify_page(const url::Url& page, const OriginInfo& origins);

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  const url::Url& page_url;
};

// An admitted call: the admitting entries, in table order, and the resolved
// scopes that go with them (entries without a scope contribute none).
struct Admission {
  std::vector<const AdmissionEntry*> entries;
  std::vector<const ResolvedScope*> scopes;
  const ResolvedScope* global_scope = nullptr;  // of the command's module, if any
};

struct Refused {};

// Exact, case-sensitive lookups; nothing is compiled per call.
std::expected<Admission, Refused> check(const PermissionData& data, std::string_view command,
                                        const Caller& caller, const OriginInfo& origins);

}  // namespace tavrin::acl
