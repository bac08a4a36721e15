// "Parse a constructor string", after the URL Pattern Standard: splits
// "https://user@*.example.com:8080/app/*?q#h" into pattern text per
// component. Internal to tavrin_urlpattern.
#pragma once

#include <expected>
#include <string_view>

#include "standards/urlpattern/pattern_types.h"

namespace tavrin::urlpattern {

// The components found, as pattern text (base_url unset). Fails on input
// that is not UTF-8 and on a protocol part that does not compile.
std::expected<UrlPatternInit, PatternError> parse_constructor_string(std::string_view input);

}  // namespace tavrin::urlpattern
