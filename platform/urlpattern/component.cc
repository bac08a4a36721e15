/*
 * Compiles one component pattern in stages: text to parts, parts to an expression with group
 * names, expression to a regex. The normalised pattern string is generated from the same parts.
 * Matching goes through the regex, except for a lone wildcard, which is answered by a scan for
 * line breaks.
 */
#include "urlpattern/component.h"

#include "urlpattern/pattern_generator.h"

namespace tavrin::urlpattern {

std::expected<Component, PatternError> Component::compile(std::string_view pattern,
                                                          const EncodingCallback& encode,
                                                          const PatternOptions& options) {
  auto parts = parse_pattern_string(pattern, options, encode);
  if (!parts) return std::unexpected(parts.error());
  auto [expression, names] = generate_regular_expression_and_name_list(*parts, options);
  auto regex = CompiledRegex::compile(expression, options.ignore_case);
  if (!regex) return std::unexpected(regex.error());
  Component component;
  component.pattern_string_ = generate_pattern_string(*parts, options);
  // Moved only after the regex has been compiled from it.
  component.regular_expression_ = std::move(expression);
  component.group_names_ = std::move(names);
  for (const Part& part : *parts) {
    if (part.type == PartType::kRegexp) component.has_regexp_groups_ = true;
  }
  // A modifier, prefix or suffix would change what the wildcard accepts or captures, so any of
  // them rules out the shortcut.
  component.matches_anything_on_one_line_ =
      parts->size() == 1 && (*parts)[0].type == PartType::kFullWildcard &&
      (*parts)[0].modifier == PartModifier::kNone && (*parts)[0].prefix.empty() && (*parts)[0].suffix.empty();
  component.regex_ = std::move(*regex);
  return component;
}

bool Component::matches(std::string_view input) const {
  if (matches_anything_on_one_line_) return input.find_first_of("\n\r") == std::string_view::npos;
  return regex_.test(input);
}

std::optional<NamedGroups> Component::exec(std::string_view input) const {
  if (matches_anything_on_one_line_) {
    if (!matches(input)) return std::nullopt;
    // The single wildcard part supplies the only group name, and its value is the entire input.
    return NamedGroups{{group_names_[0], std::string(input)}};
  }
  auto captures = regex_.exec(input);
  if (!captures) return std::nullopt;
  NamedGroups groups;
  groups.reserve(group_names_.size());
  // Group i is capture i, even when a regexp group's own named captures
  // come in between: that is how the names are defined to line up.
  for (std::size_t i = 0; i < group_names_.size(); ++i) {
    std::optional<std::string> value;
    // A name without a corresponding capture keeps nullopt instead of reading past the end.
    if (i < captures->size()) value = (*captures)[i];
    groups.emplace_back(group_names_[i], std::move(value));
  }
  return groups;
}

}  // namespace tavrin::urlpattern
