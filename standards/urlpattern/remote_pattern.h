// The shell's reading of a "remote URL" pattern, as the permission policy
// and the service-origin check use it.
#pragma once

#include <expected>
#include <string_view>

#include "standards/urlpattern/url_pattern.h"

namespace tavrin::urlpattern {

// Compiles `constructor_string` (which must name its protocol) like
// compile(), then widens what a bare origin would otherwise pin down: an
// empty or unspecified search or hash becomes "*", and a pathname that is
// empty, unspecified or exactly "/" becomes "*". So "https://example.com"
// and "https://example.com/*" both match every https URL of that host and
// default port, whatever its path, query and fragment.
std::expected<UrlPattern, PatternError> compile_remote_pattern(std::string_view constructor_string);

}  // namespace tavrin::urlpattern
