// Parser for ECMAScript regular expressions as compiled with the "v" flag
// (plus "i" when case is ignored), the dialect URL patterns are defined in.
// Pure functions, thread-safe.
//
// Everything the dialect allows is either supported or refused with a
// reason; nothing is silently read differently. Refused although valid:
// lookbehind, \p{...} property escapes, \q{...} strings longer than one
// character, inline modifiers "(?i:...)" and duplicate group names.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "urlpattern/pattern_error.h"
#include "urlpattern/regex_tree.h"

namespace tavrin::urlpattern::regex {

// Upper bound on the expression's size once counted repetitions are
// unrolled; keeps both matching engines' programs small.
inline constexpr std::size_t kMaxExpandedSize = 100000;
inline constexpr int kMaxNestingDepth = 100;

std::expected<Tree, PatternError> parse(std::string_view pattern, bool ignore_case);

}  // namespace tavrin::urlpattern::regex
