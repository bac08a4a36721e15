#include "standards/urlpattern/component.h"

#include <algorithm>

#include "standards/urlpattern/code_points.h"
#include "standards/urlpattern/pattern_generation.h"

namespace tavrin::urlpattern {
namespace {

bool is_ascii_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return is_ascii(static_cast<unsigned char>(c)); });
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return to_ascii_lower(static_cast<unsigned char>(x)) ==
                  to_ascii_lower(static_cast<unsigned char>(y));
         });
}

// The parts std::regex is given. A repeated wildcard ("**", "*+", "/*+",
// ":name+" without prefix or suffix) nests quantifiers, which backtrack
// exponentially on inputs that fail to match. Each has a flat form that
// matches the same strings with the same group: the group still ends at the
// last position from which the rest of the pattern matches.
std::vector<Part> flattened_for_matching(std::vector<Part> parts, const ParseOptions& options) {
  for (Part& part : parts) {
    const bool repeated = part.modifier == PartModifier::kZeroOrMore ||
                          part.modifier == PartModifier::kOneOrMore;
    if (!repeated) continue;
    const bool bare = part.prefix.empty() && part.suffix.empty();
    if (part.type == PartType::kFullWildcard) {
      // ((?:.*)*) is (.*); (?:P((?:.*)(?:SP(?:.*))*)S)* is (?:P(.*)S)?.
      part.modifier = (part.modifier == PartModifier::kOneOrMore || bare) ? PartModifier::kNone
                                                                         : PartModifier::kOptional;
    } else if (part.type == PartType::kSegmentWildcard && bare) {
      // ((?:[^d]+?)+) is ([^d]+); ((?:[^d]+?)*) is ([^d]*).
      part.type = PartType::kRegexp;
      part.value = "[^" + escape_regexp_string(options.delimiter) + "]" +
                   (part.modifier == PartModifier::kOneOrMore ? "+" : "*");
      part.modifier = PartModifier::kNone;
    }
  }
  return parts;
}

}  // namespace

std::expected<Component, PatternError> Component::compile(std::string_view input,
                                                          EncodingCallback encode,
                                                          const ParseOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(std::move(parts.error()));
  GeneratedRegex generated = generate_regular_expression(*parts, options);
  const GeneratedRegex flat =
      generate_regular_expression(flattened_for_matching(*parts, options), options);
  auto regex = CompiledRegex::compile(flat.source, options.ignore_case);
  if (!regex) return std::unexpected(std::move(regex.error()));

  Component component;
  component.pattern_string_ = generate_pattern_string(*parts, options);
  component.regexp_source_ = std::move(generated.source);
  component.group_names_ = std::move(generated.names);
  component.regex_ = std::move(*regex);
  component.ignore_case_ = options.ignore_case;
  component.has_regexp_groups_ = std::any_of(
      parts->begin(), parts->end(), [](const Part& p) { return p.type == PartType::kRegexp; });

  LiteralShortcut shortcut;
  bool shortcut_applies = true;
  for (std::size_t i = 0; i < parts->size() && shortcut_applies; ++i) {
    const Part& part = (*parts)[i];
    if (part.modifier != PartModifier::kNone) {
      shortcut_applies = false;
    } else if (part.type == PartType::kFixedText) {
      shortcut.literal += part.value;
    } else if (part.type == PartType::kFullWildcard && i + 1 == parts->size() &&
               part.suffix.empty()) {
      shortcut.literal += part.prefix;
      shortcut.ends_in_wildcard = true;
      shortcut.wildcard_name = part.name;
    } else {
      shortcut_applies = false;
    }
  }
  // Non-ASCII text never matches the translated expression; leave such
  // patterns to it.
  if (shortcut_applies && is_ascii_text(shortcut.literal)) component.shortcut_ = std::move(shortcut);
  return component;
}

std::optional<MatchGroups> Component::match(std::string_view input) const {
  if (shortcut_) return match_literal(*shortcut_, input);
  return match_with_regex(input);
}

std::optional<MatchGroups> Component::match_literal(const LiteralShortcut& shortcut,
                                                    std::string_view input) const {
  const std::string_view literal = shortcut.literal;
  if (!shortcut.ends_in_wildcard) {
    const bool equal = ignore_case_ ? equals_ascii_case_insensitive(input, literal) : input == literal;
    if (!equal) return std::nullopt;
    return MatchGroups{};
  }
  if (input.size() < literal.size()) return std::nullopt;
  const std::string_view head = input.substr(0, literal.size());
  if (!(ignore_case_ ? equals_ascii_case_insensitive(head, literal) : head == literal)) {
    return std::nullopt;
  }
  // The wildcard is ".*": any ASCII but line breaks.
  const std::string_view rest = input.substr(literal.size());
  if (!is_ascii_text(rest) || rest.find_first_of("\r\n") != std::string_view::npos) {
    return std::nullopt;
  }
  return MatchGroups{{shortcut.wildcard_name, std::string(rest)}};
}

std::optional<MatchGroups> Component::match_with_regex(std::string_view input) const {
  auto captures = regex_->match(input);
  if (!captures) return std::nullopt;
  MatchGroups groups;
  groups.reserve(group_names_.size());
  // Groups of the regexp parts' own (named groups) may follow; they carry
  // no name of the pattern and are left out.
  for (std::size_t i = 0; i < group_names_.size() && i < captures->size(); ++i) {
    groups.emplace_back(group_names_[i], std::move((*captures)[i]));
  }
  return groups;
}

bool matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.match(scheme)) return true;
  }
  return false;
}

}  // namespace tavrin::urlpattern
