// Per-component canonicalisation of URL pattern text, after the URL Pattern
// Standard: each runs the URL parser on a dummy URL with a state override.
// They serve both as encoding callbacks for fixed pattern text and for
// canonicalising the components of a URL being matched. An empty input is
// returned as it is. Internal to tavrin_urlpattern.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "standards/urlpattern/pattern_types.h"

namespace tavrin::urlpattern {

using Canonical = std::expected<std::string, PatternError>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
// A non-empty `protocol` decides how the host is parsed (opaque for
// non-special schemes); without one it is parsed as for "https".
Canonical canonicalize_hostname(std::string_view value, std::string_view protocol = {});
Canonical canonicalize_ipv6_hostname(std::string_view value);
// A non-empty `protocol` makes its default port canonicalise to "".
Canonical canonicalize_port(std::string_view value, std::string_view protocol = {});
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

// The same with the one-argument shape of an encoding callback.
Canonical canonicalize_hostname_callback(std::string_view value);
Canonical canonicalize_port_callback(std::string_view value);

}  // namespace tavrin::urlpattern
