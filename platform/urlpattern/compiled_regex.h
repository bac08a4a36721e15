// A regular expression of a URL pattern component, ready to match.
//
// compile() reads the ECMAScript text with "v"-flag rules (see
// regex_parser.h for what is refused). Expressions without lookahead or
// backreferences run on the linear-time matcher; the others are handed to
// std::regex (ECMAScript grammar), a backtracking engine whose recursion
// grows with the input, so those never match an input longer than
// kMaxBacktrackingInput bytes.
//
// Immutable once built; copies share the compiled form. exec() is safe to
// call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "urlpattern/linear_matcher.h"
#include "urlpattern/pattern_error.h"

namespace tavrin::urlpattern {

inline constexpr std::size_t kMaxBacktrackingInput = 4096;

class CompiledRegex {
 public:
  enum class Engine {
    kAutomatic,     // linear matcher when it can, std::regex otherwise
    kBacktracking,  // always std::regex (tests compare the two)
  };

  static std::expected<CompiledRegex, PatternError> compile(std::string_view ecmascript,
                                                            bool ignore_case,
                                                            Engine engine = Engine::kAutomatic);

  // The captures 1..capture_count() of a match of the whole expression
  // starting at the first byte (nullopt entries did not participate), or
  // nullopt when it does not match.
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const;
  // Whether exec() would find a match; cheaper.
  bool test(std::string_view input) const;

  std::uint32_t capture_count() const { return capture_count_; }
  bool uses_backtracking() const { return backtracking_ != nullptr; }
  // The expression as given to std::regex (empty when it is not used).
  const std::string& std_regex_syntax() const { return std_regex_syntax_; }

 private:
  std::shared_ptr<const regex::LinearProgram> linear_;
  std::shared_ptr<const regex::LinearProgram> linear_test_;  // without captures
  std::shared_ptr<const std::regex> backtracking_;
  std::string std_regex_syntax_;
  std::uint32_t capture_count_ = 0;
};

}  // namespace tavrin::urlpattern
