/*
 * Writes a part list out as text in two forms, each in one pass over the parts. The regular
 * expression form handles each part on its own and collects group names alongside. The pattern
 * string form also looks at the neighbouring parts, because text that is correct alone can merge
 * with what stands next to it when parsed again; braces are added where that would happen.
 */
#include "urlpattern/pattern_generator.h"

#include "urlpattern/identifier_chars.h"
#include "urlpattern/pattern_escaping.h"
#include "urlpattern/utf8.h"

namespace tavrin::urlpattern {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Asks whether text printed straight after ":name" would be read as more of that name.
bool starts_with_name_code_point(std::string_view text) {
  if (text.empty()) return false;
  return is_valid_name_code_point(decode_utf8(text, 0).value, false);
}

}  // namespace

RegularExpressionAndNames generate_regular_expression_and_name_list(
    const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result = "^";
  std::vector<std::string> names;
  for (const Part& part : parts) {
    const std::string_view modifier = modifier_to_string(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_regexp_string(part.value);
      } else {
        // The group makes the modifier cover the whole text: (?:ab)? rather than ab?, which would
        // make only b optional.
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier;
      }
      continue;
    }
    // One name is pushed per non-fixed part, and one capturing group is written for it below.
    // Other grouping added here must use (?:...), or names and capture indices would drift apart.
    names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::kSegmentWildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::kFullWildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    const bool repeating =
        part.modifier == PartModifier::kZeroOrMore || part.modifier == PartModifier::kOneOrMore;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (!repeating) {
        result += "(" + regexp_value + ")";
        result += modifier;
      } else {
        // The capture encloses the loop, so it spans all repetitions: \d with + on "12" captures
        // "12", not just "2".
        result += "((?:" + regexp_value + ")";
        result += modifier;
        result += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (!repeating) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
      result += modifier;
      continue;
    }
    // The prefix and suffix separate repetitions but do not wrap the whole.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" +
              regexp_value + "))*)" + suffix + ")";
    // One occurrence is already required, which is all "+" needs; "*" makes the whole optional.
    // With prefix "/", a repeated segment on "/x/y" captures "x/y", without the leading slash.
    if (part.modifier == PartModifier::kZeroOrMore) result += "?";
  }
  result += "$";
  return {std::move(result), std::move(names)};
}

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  const std::string prefix_code_point =
      options.prefix != '\0' ? std::string(1, options.prefix) : std::string();
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}";
      result += modifier_to_string(part.modifier);
      continue;
    }
    // The parser names unnamed groups "0", "1" and so on, so a leading digit means there is no
    // name to print.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // A suffix, or a prefix other than the implicit one, can be tied to its group only inside
    // braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != prefix_code_point);
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == PartModifier::kNone && next != nullptr && next->prefix.empty() &&
        next->suffix.empty()) {
      // "{:a}b" must not print as ":ab"; ":a{(\d)}" must not merge either.
      if (next->type == PartType::kFixedText) {
        needs_grouping = starts_with_name_code_point(next->value);
      } else {
        // An unnamed group prints as "(...)", which after ":a" would be taken as the expression
        // for a.
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
      }
    }
    // Keeps "/{:a}" from printing as "/:a" when "/" is the prefix character; the parser would then
    // move the slash out of the fixed text and into the group's prefix.
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::kFixedText && !previous->value.empty() &&
        !prefix_code_point.empty() && previous->value.back() == options.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::kRegexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::kFullWildcard) {
      // A bare "*" right after an unmodified group would be read as that group's modifier, so it
      // is used only at the start, after fixed text, after a part with its own modifier, or behind
      // an opening brace or prefix.
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::kFixedText ||
           previous->modifier != PartModifier::kNone || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexp;
        result += ")";
      }
    }
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        starts_with_name_code_point(part.suffix)) {
      // The backslash ends the name: a group a with suffix "b" prints as {:a\b}, not {:ab}.
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_to_string(part.modifier);
  }
  return result;
}

}  // namespace tavrin::urlpattern
