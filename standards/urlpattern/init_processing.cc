#include "standards/urlpattern/init_processing.h"

#include <string>

#include "standards/url/url.h"
#include "standards/urlpattern/canonicalize.h"
#include "standards/urlpattern/pattern_generation.h"

namespace tavrin::urlpattern {
namespace {

std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::kPattern) return std::string(input);
  return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  // "\/" and "{/" start with a slash once the pattern is parsed.
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

}  // namespace

bool is_special_scheme(std::string_view protocol) { return url::is_special_scheme(protocol); }

std::expected<UrlPatternInit, PatternError> process_init(const UrlPatternInit& init, InitType type,
                                                         const UrlPatternInit& defaults) {
  UrlPatternInit result = defaults;
  result.base_url.reset();
  const bool pattern = type == InitType::kPattern;

  std::optional<url::Url> base;
  if (init.base_url) {
    auto parsed = url::parse(*init.base_url);
    if (!parsed) return std::unexpected(PatternError{"invalid base URL '" + *init.base_url + "'"});
    base = std::move(*parsed);
    const bool has_protocol = init.protocol.has_value();
    const bool has_hostname = init.hostname.has_value();
    const bool has_port = init.port.has_value();
    const bool has_pathname = init.pathname.has_value();
    const bool has_search = init.search.has_value();
    if (!has_protocol) result.protocol = process_base_url_string(base->scheme, type);
    // Credentials come from the base only when matching, never into a
    // pattern: they should have to be asked for.
    if (!pattern && !has_protocol && !has_hostname && !has_port && !init.username) {
      result.username = process_base_url_string(base->username, type);
    }
    if (!pattern && !has_protocol && !has_hostname && !has_port && !init.username &&
        !init.password) {
      result.password = process_base_url_string(base->password, type);
    }
    if (!has_protocol && !has_hostname) {
      result.hostname = process_base_url_string(base->host ? base->host->serialized : "", type);
    }
    if (!has_protocol && !has_hostname && !has_port) {
      result.port = base->port ? std::to_string(*base->port) : std::string();
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
      result.pathname = process_base_url_string(base->pathname(), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search) {
      result.search = process_base_url_string(base->query.value_or(""), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search &&
        !init.hash) {
      result.hash = process_base_url_string(base->fragment.value_or(""), type);
    }
  }

  // Pattern text is kept as given; URL components are canonicalised.
  const auto keep = [](std::string_view value) { return Canonical(std::string(value)); };
  if (init.protocol) {
    std::string_view value = *init.protocol;
    if (value.ends_with(':')) value.remove_suffix(1);
    auto processed = pattern ? keep(value) : canonicalize_protocol(value);
    if (!processed) return std::unexpected(std::move(processed.error()));
    result.protocol = std::move(*processed);
  }
  if (init.username) {
    auto processed = pattern ? keep(*init.username) : canonicalize_username(*init.username);
    if (!processed) return std::unexpected(std::move(processed.error()));
    result.username = std::move(*processed);
  }
  if (init.password) {
    auto processed = pattern ? keep(*init.password) : canonicalize_password(*init.password);
    if (!processed) return std::unexpected(std::move(processed.error()));
    result.password = std::move(*processed);
  }
  const std::string protocol = result.protocol.value_or("");
  if (init.hostname) {
    auto processed = pattern ? keep(*init.hostname) : canonicalize_hostname(*init.hostname, protocol);
    if (!processed) return std::unexpected(std::move(processed.error()));
    result.hostname = std::move(*processed);
  }
  if (init.port) {
    auto processed = pattern ? keep(*init.port) : canonicalize_port(*init.port, protocol);
    if (!processed) return std::unexpected(std::move(processed.error()));
    result.port = std::move(*processed);
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      // A relative pathname resolves against the base's directory.
      const std::string base_path = process_base_url_string(base->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    auto processed = pattern ? keep(pathname)
                     : (protocol.empty() || is_special_scheme(protocol))
                         ? canonicalize_pathname(pathname)
                         : canonicalize_opaque_pathname(pathname);
    if (!processed) return std::unexpected(std::move(processed.error()));
    result.pathname = std::move(*processed);
  }
  if (init.search) {
    std::string_view value = *init.search;
    if (value.starts_with('?')) value.remove_prefix(1);
    auto processed = pattern ? keep(value) : canonicalize_search(value);
    if (!processed) return std::unexpected(std::move(processed.error()));
    result.search = std::move(*processed);
  }
  if (init.hash) {
    std::string_view value = *init.hash;
    if (value.starts_with('#')) value.remove_prefix(1);
    auto processed = pattern ? keep(value) : canonicalize_hash(value);
    if (!processed) return std::unexpected(std::move(processed.error()));
    result.hash = std::move(*processed);
  }
  return result;
}

}  // namespace tavrin::urlpattern
