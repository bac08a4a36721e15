// Parsing a pattern string into parts, after the URL Pattern Standard.
// Internal to tavrin_urlpattern.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "standards/urlpattern/pattern_types.h"

namespace tavrin::urlpattern {

enum class PartType {
  kFixedText,        // value is literal text
  kRegexp,           // value is a regular expression
  kSegmentWildcard,  // up to the next delimiter; value empty
  kFullWildcard,     // anything; value empty
};

enum class PartModifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type = PartType::kFixedText;
  std::string value;
  PartModifier modifier = PartModifier::kNone;
  std::string name;  // empty for fixed text; "0", "1", ... when unnamed
  std::string prefix;
  std::string suffix;

  bool operator==(const Part&) const = default;
};

// Per-component parsing options. The delimiter and prefix are one code point
// or empty.
struct ParseOptions {
  std::string delimiter;
  std::string prefix;
  bool ignore_case = false;
};

ParseOptions default_options();
ParseOptions hostname_options();
ParseOptions pathname_options();

// Turns fixed text of a pattern into the component's canonical form.
using EncodingCallback = std::expected<std::string, PatternError> (*)(std::string_view);

// "Parse a pattern string": tokenizes `input` strictly and builds its part
// list, canonicalising fixed text, prefixes and suffixes with `encode`.
std::expected<std::vector<Part>, PatternError> parse_pattern_string(std::string_view input,
                                                                    const ParseOptions& options,
                                                                    EncodingCallback encode);

}  // namespace tavrin::urlpattern
