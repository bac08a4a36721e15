// Canonicalisation of the fixed text of each URL component, done by the
// URL parser on a dummy URL so that a pattern's literal text is written the
// way a parsed URL writes it. These are the encoding callbacks of the
// component patterns. Pure functions, thread-safe.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "urlpattern/pattern_error.h"

namespace tavrin::urlpattern {

using Canonical = std::expected<std::string, PatternError>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
Canonical canonicalize_hostname(std::string_view value);
Canonical canonicalize_ipv6_hostname(std::string_view value);
// `protocol` lets the URL parser drop the scheme's default port.
Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol = std::nullopt);
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

}  // namespace tavrin::urlpattern
