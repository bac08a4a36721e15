// The shell's reading of a "remote URL pattern" from its policy settings.
#pragma once

#include <expected>
#include <string_view>

#include "urlpattern/url_pattern.h"

namespace tavrin::urlpattern {

// Compiles `constructor_string` (which must name a protocol) and then widens
// it the way policy authors expect: a search or hash that is empty or
// absent becomes "*", and so does a pathname that is empty, absent or "/".
// So "https://workspace.example.com" and "https://workspace.example.com/*"
// both match every https URL of that host on the default port, whatever
// its path, query and fragment. Host and port are never widened.
std::expected<UrlPattern, PatternError> compile_remote_pattern(std::string_view constructor_string);

}  // namespace tavrin::urlpattern
