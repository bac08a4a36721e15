// Which code points may appear in a group name (":name" in a pattern,
// "(?<name>...)" in a regular expression): the ECMAScript identifier sets.
#pragma once

namespace tavrin::urlpattern {

// IdentifierStart when `first`, IdentifierPart otherwise. Thread-safe.
bool is_valid_name_code_point(char32_t code_point, bool first);

}  // namespace tavrin::urlpattern
