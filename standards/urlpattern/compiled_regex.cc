#include "standards/urlpattern/compiled_regex.h"

namespace tavrin::urlpattern {

std::expected<CompiledRegex, PatternError> CompiledRegex::compile(std::string_view source,
                                                                  bool ignore_case) {
  auto translated = translate_regex(source, ignore_case);
  if (!translated) return std::unexpected(std::move(translated.error()));
  auto flags = std::regex::ECMAScript;
  // Sets and letters come out case-folded already; only backreferences need
  // std::regex to compare without case.
  if (ignore_case && translated->has_backreference) flags |= std::regex::icase;
  CompiledRegex compiled;
  // std::regex reports bad patterns (and patterns too big for it) only by
  // throwing; here and in match() that becomes a value.
  try {
    compiled.regex_ = std::regex(translated->source, flags);
  } catch (const std::regex_error& error) {
    return std::unexpected(PatternError{std::string("regular expression rejected: ") + error.what()});
  }
  compiled.std_source_ = std::move(translated->source);
  compiled.capture_count_ = translated->capture_count;
  compiled.empty_resets_ = std::move(translated->empty_resets);
  return compiled;
}

std::optional<Captures> CompiledRegex::match(std::string_view subject) const {
  if (subject.size() > kMaxRegexSubjectLength) return std::nullopt;
  const char* begin = subject.empty() ? "" : subject.data();
  std::cmatch match;
  // libc++ gives up on a match that backtracks too much by throwing
  // error_complexity; that counts as no match.
  try {
    if (!std::regex_match(begin, begin + subject.size(), match, regex_)) return std::nullopt;
  } catch (const std::regex_error&) {
    return std::nullopt;
  }
  Captures captures(capture_count_);
  for (std::size_t g = 1; g <= capture_count_ && g < match.size(); ++g) {
    if (match[g].matched) captures[g - 1] = match[g].str();
  }
  for (const EmptyReset& reset : empty_resets_) {
    const std::size_t first = reset.group - 1;
    if (first < captures.size() && captures[first] && captures[first]->empty()) {
      for (std::size_t i = first; i < reset.last && i < captures.size(); ++i) captures[i].reset();
    }
  }
  return captures;
}

}  // namespace tavrin::urlpattern
