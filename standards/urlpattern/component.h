// One compiled component of a URL pattern: its normalised pattern string, the
// standard's regular expression, and that expression compiled with
// std::regex. Internal to tavrin_urlpattern. Immutable once compiled; match()
// is safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standards/urlpattern/pattern_parser.h"
#include "standards/urlpattern/pattern_types.h"
#include "standards/urlpattern/compiled_regex.h"

namespace tavrin::urlpattern {

// Named groups of a match in pattern order; nullopt for a group that took no
// part in the match.
using MatchGroups = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Component {
 public:
  // "Compile a component".
  static std::expected<Component, PatternError> compile(std::string_view input,
                                                        EncodingCallback encode,
                                                        const ParseOptions& options);

  const std::string& pattern_string() const { return pattern_string_; }
  // The standard's regular expression source (JavaScript syntax, flag "v").
  const std::string& regexp_source() const { return regexp_source_; }
  // What std::regex compiled: the same, with repeated wildcards flattened
  // (equivalent, without exponential backtracking), translated.
  const std::string& std_regex_source() const { return regex_->std_source(); }
  bool has_regexp_groups() const { return has_regexp_groups_; }

  // Groups when `input` matches the whole component, else nullopt.
  std::optional<MatchGroups> match(std::string_view input) const;
  // The same through std::regex alone, bypassing the literal shortcut;
  // nullopt also for an input longer than kMaxRegexSubjectLength.
  std::optional<MatchGroups> match_with_regex(std::string_view input) const;

 private:
  // Components that are fixed text, optionally ending in one plain "*"
  // (the common "https", "example.com", "/app/*", "*") match by comparing
  // text, with results identical to the regular expression's.
  struct LiteralShortcut {
    std::string literal;
    bool ends_in_wildcard = false;
    std::string wildcard_name;
  };

  Component() = default;
  std::optional<MatchGroups> match_literal(const LiteralShortcut& shortcut,
                                           std::string_view input) const;

  std::string pattern_string_;
  std::string regexp_source_;
  std::vector<std::string> group_names_;
  std::optional<CompiledRegex> regex_;  // always set once compiled
  bool has_regexp_groups_ = false;
  bool ignore_case_ = false;
  std::optional<LiteralShortcut> shortcut_;
};

// "Protocol component matches a special scheme": whether `protocol` matches
// any of ftp, file, http, https, ws and wss.
bool matches_special_scheme(const Component& protocol);

}  // namespace tavrin::urlpattern
