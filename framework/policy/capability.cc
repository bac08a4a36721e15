#include "framework/policy/capability.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "framework/policy/patterns.h"

namespace tavrin::acl {
namespace {

constexpr std::string_view kDefaultSet = "default";
constexpr std::string_view kCorePrefix = "core:";

struct Reference {
  std::string_view module;
  std::string_view identifier;
};

// Module keys may hold a colon themselves ("core:path"), identifiers never
// do: the identifier is what follows the last colon.
std::optional<Reference> split_reference(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
    return std::nullopt;
  }
  return Reference{text.substr(0, colon), text.substr(colon + 1)};
}

std::string quoted(Reference ref) {
  return "'" + std::string(ref.module) + ":" + std::string(ref.identifier) + "'";
}

// A permission reached from a grant, with the module it belongs to.
struct Reached {
  const std::string* module;
  const Permission* permission;
};

// Expands one grant's reference into the permissions it reaches, in order,
// each once.
class Expander {
 public:
  explicit Expander(const std::map<std::string, Manifest>& manifests) : manifests_(manifests) {}

  std::expected<std::vector<Reached>, Error> expand(std::string_view reference) {
    const auto ref = split_reference(reference);
    if (!ref) {
      return std::unexpected(Error{"permission reference '" + std::string(reference) +
                                   "' does not name a module"});
    }
    if (auto done = visit(*ref); !done) return std::unexpected(std::move(done.error()));
    return std::move(reached_);
  }

 private:
  std::expected<void, Error> visit(Reference ref) {
    const auto manifest = manifests_.find(std::string(ref.module));
    if (manifest == manifests_.end()) {
      return std::unexpected(Error{"unknown module in permission " + quoted(ref)});
    }
    const Manifest& m = manifest->second;
    if (ref.identifier == kDefaultSet && m.default_set) {
      return visit_set(manifest->first, *m.default_set);
    }
    if (auto p = m.permissions.find(std::string(ref.identifier)); p != m.permissions.end()) {
      const bool seen = std::ranges::any_of(
          reached_, [&](const Reached& r) { return r.permission == &p->second; });
      if (!seen) reached_.push_back({&manifest->first, &p->second});
      return {};
    }
    if (auto s = m.sets.find(std::string(ref.identifier)); s != m.sets.end()) {
      return visit_set(manifest->first, s->second);
    }
    return std::unexpected(Error{"unknown permission " + quoted(ref)});
  }

  std::expected<void, Error> visit_set(const std::string& module, const PermissionSet& set) {
    if (std::ranges::find(open_sets_, &set) != open_sets_.end()) {
      return std::unexpected(
          Error{"permission set " + quoted({module, set.identifier}) + " contains itself"});
    }
    open_sets_.push_back(&set);
    for (const std::string& member : set.permissions) {
      const Reference ref = member.find(':') == std::string::npos
                                ? Reference{module, member}
                                : split_reference(member).value_or(Reference{module, member});
      if (auto done = visit(ref); !done) return done;
    }
    open_sets_.pop_back();
    return {};
  }

  const std::map<std::string, Manifest>& manifests_;
  std::vector<Reached> reached_;
  std::vector<const PermissionSet*> open_sets_;
};

// The module name in command strings: general-purpose modules drop "core:".
std::string command_module(std::string_view module_key) {
  if (module_key.starts_with(kCorePrefix)) module_key.remove_prefix(kCorePrefix.size());
  return std::string(module_key);
}

std::string command_string(std::string_view module, std::string_view command) {
  return "plugin:" + std::string(module) + "|" + std::string(command);
}

void append(std::vector<nlohmann::json>& to, const std::optional<std::vector<nlohmann::json>>& from) {
  if (from) to.insert(to.end(), from->begin(), from->end());
}

// The capability's patterns, compiled once and copied into every entry.
struct CompiledPatterns {
  std::vector<ExecutionContext> contexts;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
};

std::expected<std::vector<LabelPattern>, Error> compile_labels(
    const std::vector<std::string>& texts, std::string_view kind) {
  std::vector<LabelPattern> out;
  for (const std::string& text : texts) {
    auto pattern = compile_label_pattern(text, kind);
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    out.push_back(std::move(*pattern));
  }
  return out;
}

std::expected<CompiledPatterns, Error> compile_patterns(const Capability& capability) {
  CompiledPatterns out;
  auto windows = compile_labels(capability.windows, "window");
  if (!windows) return std::unexpected(std::move(windows.error()));
  out.windows = std::move(*windows);
  auto webviews = compile_labels(capability.webviews, "webview");
  if (!webviews) return std::unexpected(std::move(webviews.error()));
  out.webviews = std::move(*webviews);
  if (capability.local) out.contexts.emplace_back(LocalContext{});
  for (const std::string& text : capability.remote_urls) {
    auto remote = compile_remote_pattern(text);
    if (!remote) return std::unexpected(std::move(remote.error()));
    out.contexts.emplace_back(std::move(*remote));
  }
  return out;
}

void add_rows(CommandTable& table, std::string_view module,
              const std::vector<std::string>& commands, const CompiledPatterns& patterns,
              std::optional<std::uint64_t> scope) {
  for (const std::string& command : commands) {
    auto& row = table[command_string(module, command)];
    for (const ExecutionContext& context : patterns.contexts) {
      row.push_back(AdmissionEntry{context, patterns.windows, patterns.webviews, scope});
    }
  }
}

}  // namespace

std::expected<PermissionData, Error> resolve(const Capability& capability,
                                             const std::map<std::string, Manifest>& manifests) {
  auto patterns = compile_patterns(capability);
  if (!patterns) return std::unexpected(std::move(patterns.error()));

  PermissionData data;
  std::uint64_t next_scope = 1;
  for (const Grant& grant : capability.permissions) {
    auto reached = Expander(manifests).expand(grant.permission);
    if (!reached) return std::unexpected(std::move(reached.error()));
    for (const Reached& r : *reached) {
      const Permission& permission = *r.permission;
      const std::string module = command_module(*r.module);
      ResolvedScope scope;
      append(scope.allow, permission.scope_allow);
      append(scope.allow, grant.scope_allow);
      append(scope.deny, permission.scope_deny);
      append(scope.deny, grant.scope_deny);
      const bool scoped = !scope.allow.empty() || !scope.deny.empty();

      if (permission.commands_allow.empty() && permission.commands_deny.empty()) {
        // Scope without commands: it narrows every command of the module.
        if (!scoped) continue;
        auto& global = data.global_scopes[module];
        global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
        global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
        continue;
      }
      std::optional<std::uint64_t> number;
      if (scoped) {
        number = next_scope++;
        data.scopes.emplace(*number, std::move(scope));
      }
      add_rows(data.admission, module, permission.commands_allow, *patterns, number);
      add_rows(data.deny, module, permission.commands_deny, *patterns, number);
    }
  }
  data.manifests = manifests;
  return data;
}

}  // namespace tavrin::acl
