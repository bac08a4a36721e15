// A translated regular expression compiled with std::regex, matched against
// whole subjects. Internal to tavrin_urlpattern. Immutable once compiled;
// match() is safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "standards/urlpattern/pattern_types.h"
#include "standards/urlpattern/regex_translation.h"

namespace tavrin::urlpattern {

// std::regex matches by recursion, one level or more per subject byte;
// longer subjects could overflow the stack, so they are not matched.
inline constexpr std::size_t kMaxRegexSubjectLength = 2048;

// Capture groups 1..n of a match; nullopt for a group that took no part.
using Captures = std::vector<std::optional<std::string>>;

class CompiledRegex {
 public:
  // `source` is JavaScript syntax for the "v" flag (plus "i" with
  // `ignore_case`); see regex_translation.h for what is rejected.
  static std::expected<CompiledRegex, PatternError> compile(std::string_view source,
                                                            bool ignore_case);

  // The captures if the whole of `subject` matches; nullopt if it does not,
  // is longer than kMaxRegexSubjectLength, or (libc++) backtracks past the
  // library's limit.
  std::optional<Captures> match(std::string_view subject) const;

  // What std::regex was given.
  const std::string& std_source() const { return std_source_; }

 private:
  CompiledRegex() = default;

  std::string std_source_;
  std::regex regex_;
  std::size_t capture_count_ = 0;
  std::vector<EmptyReset> empty_resets_;
};

}  // namespace tavrin::urlpattern
