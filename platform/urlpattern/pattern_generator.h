// Turns a part list back into text: the regular expression that matches
// it, and the normalised pattern string. Pure functions.
#pragma once

#include <string>
#include <vector>

#include "urlpattern/pattern_parser.h"

namespace tavrin::urlpattern {

struct RegularExpressionAndNames {
  std::string regular_expression;  // ECMAScript syntax, anchored with ^ and $
  std::vector<std::string> names;  // group names by capture index - 1
};

RegularExpressionAndNames generate_regular_expression_and_name_list(
    const std::vector<Part>& parts, const PatternOptions& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

}  // namespace tavrin::urlpattern
