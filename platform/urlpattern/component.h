// One compiled URL component pattern (the protocol, the pathname, ...):
// its normalised pattern string, regular expression and group names.
// Immutable; safe to share between threads.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "urlpattern/compiled_regex.h"
#include "urlpattern/pattern_error.h"
#include "urlpattern/pattern_parser.h"

namespace tavrin::urlpattern {

// Group name and value; nullopt when the group took no part in the match.
using NamedGroups = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Component {
 public:
  static std::expected<Component, PatternError> compile(std::string_view pattern,
                                                        const EncodingCallback& encode,
                                                        const PatternOptions& options);

  const std::string& pattern_string() const { return pattern_string_; }
  const std::string& regular_expression() const { return regular_expression_; }
  const std::vector<std::string>& group_names() const { return group_names_; }
  bool has_regexp_groups() const { return has_regexp_groups_; }

  // The named groups of a match of the whole of `input`, or nullopt.
  std::optional<NamedGroups> exec(std::string_view input) const;
  bool matches(std::string_view input) const;

 private:
  std::string pattern_string_;
  std::string regular_expression_;
  std::vector<std::string> group_names_;
  bool has_regexp_groups_ = false;
  // The pattern is a lone "*": matching is a scan for line breaks, which
  // "." does not match (canonical URL components never contain them).
  bool matches_anything_on_one_line_ = false;
  CompiledRegex regex_;
};

}  // namespace tavrin::urlpattern
