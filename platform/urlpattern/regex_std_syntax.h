// Writes a parsed regular expression in the std::regex ECMAScript grammar.
// Pure function, thread-safe.
//
// Byte sets come out as explicit "\xHH" classes, so the result does not
// depend on how a standard library reads escapes, case folding or "." —
// only groups, alternation, quantifiers, anchors, lookahead and
// backreferences are left for std::regex to interpret.
#pragma once

#include <string>

#include "urlpattern/regex_tree.h"

namespace tavrin::urlpattern::regex {

std::string to_std_regex_syntax(const Tree& tree);

}  // namespace tavrin::urlpattern::regex
