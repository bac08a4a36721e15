#include "standards/urlpattern/pattern_generation.h"

#include "standards/urlpattern/code_points.h"

namespace tavrin::urlpattern {
namespace {

std::string_view modifier_text(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::kOptional:
      return "?";
    case PartModifier::kZeroOrMore:
      return "*";
    case PartModifier::kOneOrMore:
      return "+";
    case PartModifier::kNone:
      break;
  }
  return "";
}

std::string escape_with(std::string_view input, std::string_view specials) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    if (specials.find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

bool starts_with_name_code_point(std::string_view text) {
  return !text.empty() && is_valid_utf8(text) &&
         is_valid_name_code_point(code_point_at(text, 0).value, false);
}

// The last code point of `text` equals `code_point`, which is one code point.
bool ends_with_code_point(std::string_view text, std::string_view code_point) {
  return !code_point.empty() && text.ends_with(code_point);
}

}  // namespace

std::string segment_wildcard_regexp(const ParseOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string escape_regexp_string(std::string_view input) {
  return escape_with(input, ".+*?^${}()[]|/\\");
}

std::string escape_pattern_string(std::string_view input) {
  return escape_with(input, "+*?:{}()\\");
}

GeneratedRegex generate_regular_expression(const std::vector<Part>& parts,
                                           const ParseOptions& options) {
  GeneratedRegex out;
  std::string& result = out.source;
  result = "^";
  for (const Part& part : parts) {
    const std::string_view modifier = modifier_text(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier;
      }
      continue;
    }
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::kSegmentWildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::kFullWildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == PartModifier::kNone || part.modifier == PartModifier::kOptional) {
        result += "(" + regexp_value + ")";
        result += modifier;
      } else {
        result += "((?:" + regexp_value + ")";
        result += modifier;
        result += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (part.modifier == PartModifier::kNone || part.modifier == PartModifier::kOptional) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
      result += modifier;
      continue;
    }
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" +
              regexp_value + "))*)" + suffix + ")";
    if (part.modifier == PartModifier::kZeroOrMore) result += "?";
  }
  result += "$";
  return out;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const ParseOptions& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    const std::string_view modifier = modifier_text(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}";
        result += modifier;
      }
      continue;
    }
    const bool custom_name = !is_ascii_digit(static_cast<unsigned char>(part.name.front()));
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A following name character or numbered group would otherwise run into
    // this part's name when the string is parsed again.
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == PartModifier::kNone && next && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::kFixedText) {
        needs_grouping = starts_with_name_code_point(next->value);
      } else {
        needs_grouping = is_ascii_digit(static_cast<unsigned char>(next->name.front()));
      }
    }
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::kFixedText &&
        ends_with_code_point(previous->value, options.prefix)) {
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
      if (!custom_name &&
          (!previous || previous->type == PartType::kFixedText ||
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
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier;
  }
  return result;
}

}  // namespace tavrin::urlpattern
