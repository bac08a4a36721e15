#include "standards/glob/glob.h"

#include <utility>

namespace tavrin::glob {

std::string GlobError::message() const {
  switch (kind) {
    case Kind::kUnclosedSet:
      return "unclosed '[' at offset " + std::to_string(offset);
    case Kind::kEmptySet:
      return "empty set '[]' at offset " + std::to_string(offset);
    case Kind::kReversedRange:
      return "reversed range in set at offset " + std::to_string(offset);
    case Kind::kTrailingEscape:
      return "trailing '\\' at offset " + std::to_string(offset);
  }
  return "invalid pattern";
}

namespace {

void add_range(std::array<std::uint64_t, 4>& set, unsigned lo, unsigned hi) {
  for (unsigned b = lo; b <= hi; ++b) set[b / 64] |= std::uint64_t{1} << (b % 64);
}

// Reads one set member at pattern[i], honouring "\" escapes; advances i.
std::expected<unsigned char, GlobError> read_member(std::string_view pattern,
                                                    std::size_t& i) {
  if (pattern[i] != '\\') return static_cast<unsigned char>(pattern[i++]);
  if (i + 1 >= pattern.size()) {
    return std::unexpected(GlobError{GlobError::Kind::kTrailingEscape, i});
  }
  i += 2;
  return static_cast<unsigned char>(pattern[i - 1]);
}

}  // namespace

std::expected<Glob, GlobError> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.pattern_ = std::string(pattern);
  const std::size_t n = pattern.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = pattern[i];
    if (c == '*') {
      // "**" means the same as "*"; one step keeps matching linear.
      if (glob.steps_.empty() || glob.steps_.back().op != Op::kStar) {
        glob.steps_.push_back({Op::kStar, 0});
      }
      ++i;
    } else if (c == '?') {
      glob.steps_.push_back({Op::kAnyByte, 0});
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= n) {
        return std::unexpected(GlobError{GlobError::Kind::kTrailingEscape, i});
      }
      glob.steps_.push_back({Op::kByte, static_cast<std::uint8_t>(pattern[i + 1])});
      i += 2;
    } else if (c == '[') {
      const std::size_t open = i++;
      bool negate = false;
      if (i < n && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
      }
      const std::size_t first = i;
      ByteSet set{};
      while (true) {
        if (i >= n) {
          // "[]" with nothing closing it reads as an empty set, not as a
          // set that starts with a literal "]".
          const bool only_bracket = first < n && pattern[first] == ']';
          return std::unexpected(GlobError{
              only_bracket ? GlobError::Kind::kEmptySet : GlobError::Kind::kUnclosedSet, open});
        }
        if (pattern[i] == ']' && i != first) break;
        const std::size_t member_at = i;
        auto lo = read_member(pattern, i);
        if (!lo) return std::unexpected(lo.error());
        if (i + 1 < n && pattern[i] == '-' && pattern[i + 1] != ']') {
          ++i;
          auto hi = read_member(pattern, i);
          if (!hi) return std::unexpected(hi.error());
          if (*hi < *lo) {
            return std::unexpected(GlobError{GlobError::Kind::kReversedRange, member_at});
          }
          add_range(set, *lo, *hi);
        } else {
          add_range(set, *lo, *lo);
        }
      }
      if (first == i) {
        return std::unexpected(GlobError{GlobError::Kind::kEmptySet, open});
      }
      ++i;  // the closing "]"
      if (negate) {
        for (auto& word : set) word = ~word;
      }
      glob.steps_.push_back({Op::kSet, 0, static_cast<std::uint32_t>(glob.sets_.size())});
      glob.sets_.push_back(set);
    } else {
      glob.steps_.push_back({Op::kByte, static_cast<std::uint8_t>(c)});
      ++i;
    }
  }
  return glob;
}

bool Glob::step_matches(const Step& step, unsigned char c) const {
  switch (step.op) {
    case Op::kByte:
      return step.byte == c;
    case Op::kAnyByte:
      return true;
    case Op::kSet:
      return (sets_[step.set][c / 64] >> (c % 64)) & 1;
    case Op::kStar:
      return false;
  }
  return false;
}

// Since "*" is the only step of variable length, remembering just the most
// recent star is enough: a later star can absorb anything an earlier one
// would have, so retrying from the last star never misses a match. That
// bounds the work to O(steps × subject).
bool Glob::matches(std::string_view subject) const {
  const std::size_t steps = steps_.size();
  std::size_t s = 0;
  std::size_t i = 0;
  std::size_t star_step = steps;  // none yet
  std::size_t star_subject = 0;
  while (i < subject.size()) {
    if (s < steps && steps_[s].op == Op::kStar) {
      star_step = s++;
      star_subject = i;
    } else if (s < steps && step_matches(steps_[s], static_cast<unsigned char>(subject[i]))) {
      ++s;
      ++i;
    } else if (star_step != steps) {
      s = star_step + 1;
      i = ++star_subject;
    } else {
      return false;
    }
  }
  while (s < steps && steps_[s].op == Op::kStar) ++s;
  return s == steps;
}

}  // namespace tavrin::glob
