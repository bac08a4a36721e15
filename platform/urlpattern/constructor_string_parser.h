// Splits a constructor string such as "https://*.example.com/app/*" into
// its component patterns. Pure function, thread-safe.
#pragma once

#include <expected>
#include <functional>
#include <string_view>

#include "urlpattern/pattern_error.h"
#include "urlpattern/url_pattern_init.h"

namespace tavrin::urlpattern {

// Whether a protocol pattern matches any special scheme (http, https, ...);
// decides whether "//" and a default "/" path are expected. Fails when the
// protocol pattern does not compile.
using ProtocolIsSpecial = std::function<std::expected<bool, PatternError>(std::string_view protocol)>;

// Components found are set; components after the last one found stay
// absent (later wildcards), except that a hostname implies an empty port.
std::expected<UrlPatternInit, PatternError> parse_constructor_string(
    std::string_view input, const ProtocolIsSpecial& protocol_is_special);

}  // namespace tavrin::urlpattern
