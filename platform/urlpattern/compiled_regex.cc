/*
 * Parses an expression once, then picks an engine: the linear matcher if the tree can be compiled
 * for it, otherwise std::regex. Exactly one engine is set after a successful compile(), and exec()
 * and test() choose their route by which pointer is non-null. Both engines report captures in the
 * same form, numbered from group 1 at index 0.
 */
#include "urlpattern/compiled_regex.h"

#include "urlpattern/regex_parser.h"
#include "urlpattern/regex_std_syntax.h"

namespace tavrin::urlpattern {

std::expected<CompiledRegex, PatternError> CompiledRegex::compile(std::string_view ecmascript,
                                                                  bool ignore_case,
                                                                  Engine engine) {
  auto tree = regex::parse(ecmascript, ignore_case);
  if (!tree) return std::unexpected(tree.error());
  CompiledRegex compiled;
  compiled.capture_count_ = tree->capture_count;
  if (engine == Engine::kAutomatic) {
    if (auto program = regex::compile_linear(*tree)) {
      compiled.linear_ = std::make_shared<const regex::LinearProgram>(std::move(*program));
      // This result is dereferenced unchecked: it relies on a tree that compiled with captures
      // also compiling without them.
      compiled.linear_test_ = std::make_shared<const regex::LinearProgram>(
          std::move(*regex::compile_linear(*tree, /*record_captures=*/false)));
      return compiled;
    }
  }
  compiled.std_regex_syntax_ = regex::to_std_regex_syntax(*tree);
  auto flags = std::regex::ECMAScript;
  if (ignore_case) flags |= std::regex::icase;
  // std::regex reports errors only by throwing; this is the one place
  // that turns them into a value.
  try {
    compiled.backtracking_ = std::make_shared<const std::regex>(compiled.std_regex_syntax_, flags);
  } catch (const std::regex_error& error) {
    return std::unexpected(PatternError{std::string("std::regex rejected the expression: ") + error.what()});
  }
  return compiled;
}

bool CompiledRegex::test(std::string_view input) const {
  // Null whenever std::regex was chosen, in which case the answer comes from a full exec().
  if (linear_test_ != nullptr) return regex::run_linear(*linear_test_, input).has_value();
  return exec(input).has_value();
}

std::optional<std::vector<std::optional<std::string>>> CompiledRegex::exec(std::string_view input) const {
  std::vector<std::optional<std::string>> groups(capture_count_);
  if (linear_ != nullptr) {
    auto spans = regex::run_linear(*linear_, input);
    if (!spans) return std::nullopt;
    for (std::uint32_t i = 0; i < capture_count_; ++i) {
      if ((*spans)[i]) {
        groups[i] = std::string(input.substr((*spans)[i]->first, (*spans)[i]->second - (*spans)[i]->first));
      }
    }
    return groups;
  }
  // A default-constructed object has neither engine and matches nothing. Input over the limit is
  // also reported as no match, not as an error.
  if (backtracking_ == nullptr || input.size() > kMaxBacktrackingInput) return std::nullopt;
  std::match_results<std::string_view::const_iterator> match;
  bool found = false;
  try {
    // match_continuous pins the match to the first byte; reaching the end of the input is left to
    // the expression itself.
    found = std::regex_search(input.begin(), input.end(), match, *backtracking_,
                              std::regex_constants::match_continuous);
  } catch (const std::regex_error&) {
    // Complexity or stack limits of the engine: no match rather than a guess.
    return std::nullopt;
  }
  if (!found) return std::nullopt;
  // match[0] is the whole match, so group i is read from match[i + 1].
  for (std::uint32_t i = 0; i < capture_count_ && i + 1 < match.size(); ++i) {
    if (match[i + 1].matched) groups[i] = match[i + 1].str();
  }
  return groups;
}

}  // namespace tavrin::urlpattern
