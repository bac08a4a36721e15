// From a part list back to text: the regular expression a component matches
// with, and the normalised pattern string it reports. Both after the URL
// Pattern Standard. Internal to tavrin_urlpattern.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "standards/urlpattern/pattern_parser.h"

namespace tavrin::urlpattern {

inline constexpr std::string_view kFullWildcardRegexp = ".*";

// "[^<escaped delimiter>]+?"
std::string segment_wildcard_regexp(const ParseOptions& options);

// Backslash before each of ".+*?^${}()[]|/\".
std::string escape_regexp_string(std::string_view input);
// Backslash before each of "+*?:{}()\".
std::string escape_pattern_string(std::string_view input);

struct GeneratedRegex {
  std::string source;              // ECMAScript source, "^...$", for the "v" flag
  std::vector<std::string> names;  // one per part group, in group order
};

GeneratedRegex generate_regular_expression(const std::vector<Part>& parts,
                                           const ParseOptions& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const ParseOptions& options);

}  // namespace tavrin::urlpattern
