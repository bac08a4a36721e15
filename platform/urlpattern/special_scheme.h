// Whether a protocol pattern matches one of the special schemes (ftp, file,
// http, https, ws, wss), which decides how the rest of a pattern is read.
#pragma once

#include <expected>
#include <string_view>

#include "urlpattern/component.h"
#include "urlpattern/pattern_error.h"

namespace tavrin::urlpattern {

bool matches_special_scheme(const Component& protocol);

// Compiles `protocol_pattern` as a protocol component first.
std::expected<bool, PatternError> protocol_pattern_matches_special_scheme(std::string_view protocol_pattern);

}  // namespace tavrin::urlpattern
