/*
 * Merges three sources into one set of components: the defaults, then what is inherited from the
 * base URL, then the explicit values, each overwriting the last. For patterns the explicit text is
 * kept as written and inherited text is escaped; for URLs the explicit text is canonicalised.
 * Protocol is settled before port and pathname because both depend on it. The first value that
 * fails ends the whole call with its error.
 */
#include "urlpattern/init_processing.h"

#include "url/url.h"
#include "urlpattern/canonicalize.h"
#include "urlpattern/pattern_escaping.h"

namespace tavrin::urlpattern {
namespace {

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  // In a pattern, "\/x" and "{/x}" also begin with a slash once their syntax is read.
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

std::string_view strip_suffix(std::string_view value, char c) {
  if (!value.empty() && value.back() == c) value.remove_suffix(1);
  return value;
}

std::string_view strip_prefix(std::string_view value, char c) {
  if (!value.empty() && value.front() == c) value.remove_prefix(1);
  return value;
}

Canonical keep_or(InitType type, std::string_view value, Canonical (*canonicalize)(std::string_view)) {
  // Canonicalising here would treat pattern syntax such as "*" or ":name" as literal text.
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize(value);
}

}  // namespace

std::string process_base_url_string(std::string_view input, InitType type) {
  // Base URL text is literal, so characters with a meaning in patterns must be escaped before it
  // can stand as one.
  if (type != InitType::kPattern) return std::string(input);
  return escape_pattern_string(input);
}

std::expected<UrlPatternInit, PatternError> process_init(const UrlPatternInit& init, InitType type,
                                                         const UrlPatternInit& defaults) {
  UrlPatternInit result = defaults;
  // The base is consumed here, so the result never carries one, not even from the defaults.
  result.base_url.reset();

  std::optional<url::Url> base_url;
  if (init.base_url) {
    auto parsed = url::parse(*init.base_url);
    if (!parsed) return std::unexpected(PatternError{"invalid base URL"});
    base_url = std::move(*parsed);
    const url::Url& base = *base_url;
    // A component is inherited only while no earlier (less specific) one
    // was given; username and password never are for patterns.
    const bool has_protocol = init.protocol.has_value();
    const bool has_hostname = init.hostname.has_value();
    const bool has_port = init.port.has_value();
    const bool has_username = init.username.has_value();
    if (!has_protocol) result.protocol = process_base_url_string(base.scheme, type);
    if (type != InitType::kPattern && !has_protocol && !has_hostname && !has_port && !has_username) {
      result.username = process_base_url_string(base.username, type);
    }
    if (type != InitType::kPattern && !has_protocol && !has_hostname && !has_port && !has_username &&
        !init.password) {
      result.password = process_base_url_string(base.password, type);
    }
    if (!has_protocol && !has_hostname) {
      result.hostname = process_base_url_string(base.host ? base.host->serialized : std::string(), type);
    }
    if (!has_protocol && !has_hostname && !has_port) {
      // A port is only digits, so it needs no escaping for patterns. A base without one yields an
      // empty port, which overrides the default.
      result.port = base.port ? std::to_string(*base.port) : std::string();
    }
    if (!has_protocol && !has_hostname && !has_port && !init.pathname) {
      result.pathname = process_base_url_string(base.pathname(), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !init.pathname && !init.search) {
      result.search = process_base_url_string(base.query.value_or(std::string()), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !init.pathname && !init.search && !init.hash) {
      result.hash = process_base_url_string(base.fragment.value_or(std::string()), type);
    }
  }

  if (init.protocol) {
    auto value = keep_or(type, strip_suffix(*init.protocol, ':'), canonicalize_protocol);
    if (!value) return std::unexpected(value.error());
    result.protocol = std::move(*value);
  }
  if (init.username) {
    auto value = keep_or(type, *init.username, canonicalize_username);
    if (!value) return std::unexpected(value.error());
    result.username = std::move(*value);
  }
  if (init.password) {
    auto value = keep_or(type, *init.password, canonicalize_password);
    if (!value) return std::unexpected(value.error());
    result.password = std::move(*value);
  }
  if (init.hostname) {
    auto value = keep_or(type, *init.hostname, canonicalize_hostname);
    if (!value) return std::unexpected(value.error());
    result.hostname = std::move(*value);
  }
  // Read after both inheritance and the explicit protocol, so that port and pathname are processed
  // under the final scheme. Absent counts as empty.
  const std::string protocol = result.protocol.value_or(std::string());
  if (init.port) {
    if (type == InitType::kPattern) {
      result.port = *init.port;
    } else {
      auto value = canonicalize_port(*init.port, protocol);
      if (!value) return std::unexpected(value.error());
      result.port = std::move(*value);
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // Only a base with a segmented path can resolve a relative pathname; an opaque one has no
    // directory to resolve against.
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base_url->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      // Keeps the base up to and including its last slash: with "/a/b" the slash is at 2, so "c"
      // becomes "/a/c". Dot segments are left for the canonicaliser, which runs for URLs only.
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (type == InitType::kPattern) {
      result.pathname = std::move(pathname);
    } else {
      // An unknown protocol is treated like a special one and gets segment handling; any other
      // scheme has its pathname processed as opaque.
      auto value = (protocol.empty() || url::is_special_scheme(protocol))
                       ? canonicalize_pathname(pathname)
                       : canonicalize_opaque_pathname(pathname);
      if (!value) return std::unexpected(value.error());
      result.pathname = std::move(*value);
    }
  }
  if (init.search) {
    // The prefix is optional in the input and never stored, so "?q" and "q" give the same search.
    auto value = keep_or(type, strip_prefix(*init.search, '?'), canonicalize_search);
    if (!value) return std::unexpected(value.error());
    result.search = std::move(*value);
  }
  if (init.hash) {
    auto value = keep_or(type, strip_prefix(*init.hash, '#'), canonicalize_hash);
    if (!value) return std::unexpected(value.error());
    result.hash = std::move(*value);
  }
  return result;
}

}  // namespace tavrin::urlpattern
