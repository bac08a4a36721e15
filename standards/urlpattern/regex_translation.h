// From the JavaScript regular expressions the URL Pattern Standard compiles
// (flag "v", plus "i" for ignore case) to std::regex ECMAScript source.
// Internal to tavrin_urlpattern.
//
// The input is checked against the "v" flag grammar, so what JavaScript
// rejects is rejected here too. The output matches the same ASCII subjects
// with the same captures; canonicalised URL components are always ASCII
// (everything else is percent-encoded or punycoded). To that end:
//   - every character class becomes an explicit set of ASCII bytes, with
//     "v" set operations (&&, --, nested classes) and case folding already
//     applied; non-ASCII members can never match and are dropped, except
//     U+017F and U+212A, which fold to "s" and "k" under ignore case;
//   - an optional group that matched only the empty string reports its
//     groups as not taking part (see EmptyReset), as JavaScript does;
//   - named groups become plain groups (same numbering); \k<name> becomes a
//     numbered backreference; a backreference to a group that has not closed
//     yet always matches the empty string, as in JavaScript.
// Rejected, because std::regex cannot do them faithfully: lookbehind,
// Unicode property escapes (\p, \P), class strings (\q), modifier groups
// ((?i:...)), duplicate group names, capturing groups inside a repeated
// atom (std::regex keeps their captures from earlier iterations, JavaScript
// resets them), and optional groups whose empty match is not their last
// resort. Also rejected: nesting deeper than 32 and more than 4096
// atoms, which would exhaust std::regex's recursive compiler and matcher.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "standards/urlpattern/pattern_types.h"

namespace tavrin::urlpattern {

// After a match: if capture group `group` matched the empty string, groups
// `group` through `last` count as not having taken part.
struct EmptyReset {
  std::size_t group;
  std::size_t last;
};

struct TranslatedRegex {
  std::string source;          // for std::regex::ECMAScript
  std::size_t capture_count = 0;
  // Backreferences compare case-insensitively only if std::regex::icase is
  // given, so compile with icase when this and ignore case are both set.
  bool has_backreference = false;
  std::vector<EmptyReset> empty_resets;
};

std::expected<TranslatedRegex, PatternError> translate_regex(std::string_view source,
                                                             bool ignore_case);

}  // namespace tavrin::urlpattern
