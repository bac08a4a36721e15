// Parses a pattern string (one URL component, e.g. "/books/:id(\\d+)?")
// into a part list. Pure functions, thread-safe.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "urlpattern/pattern_error.h"

namespace tavrin::urlpattern {

enum class PartType {
  kFixedText,        // literal text
  kRegexp,           // a group with a custom regular expression
  kSegmentWildcard,  // ":name": anything up to the next delimiter
  kFullWildcard,     // "*": anything
};

enum class PartModifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type = PartType::kFixedText;
  std::string value;  // fixed text, or the regexp of a kRegexp part
  PartModifier modifier = PartModifier::kNone;
  std::string name;    // group name; numeric ("0", "1", ...) when unnamed
  std::string prefix;  // encoded fixed text before the group
  std::string suffix;  // encoded fixed text after the group

  bool operator==(const Part&) const = default;
};

// How a component's patterns treat separators. '\0' stands for "none".
struct PatternOptions {
  char delimiter = '\0';  // where a segment wildcard stops ('/' in paths)
  char prefix = '\0';     // auto-prefix before a group ('/' in paths)
  bool ignore_case = false;
};

inline constexpr PatternOptions kDefaultOptions{};
inline constexpr PatternOptions kHostnameOptions{'.', '\0', false};
inline constexpr PatternOptions kPathnameOptions{'/', '/', false};

// Canonicalises (and validates) a piece of fixed text of the component.
using EncodingCallback =
    std::function<std::expected<std::string, PatternError>(std::string_view)>;

std::expected<std::vector<Part>, PatternError> parse_pattern_string(
    std::string_view input, const PatternOptions& options, const EncodingCallback& encode);

// "[^<delimiter>]+?": what a segment wildcard matches.
std::string segment_wildcard_regexp(const PatternOptions& options);

inline constexpr std::string_view kFullWildcardRegexp = ".*";

}  // namespace tavrin::urlpattern
