// Escaping of fixed text for the two languages a part list is written in:
// regular expressions and pattern strings. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "urlpattern/pattern_parser.h"

namespace tavrin::urlpattern {

// Backslash before every regular-expression syntax character (and '/').
std::string escape_regexp_string(std::string_view input);

// Backslash before every pattern syntax character: + * ? : { } ( ) \.
std::string escape_pattern_string(std::string_view input);

// "", "?", "*" or "+".
std::string_view modifier_to_string(PartModifier modifier);

}  // namespace tavrin::urlpattern
