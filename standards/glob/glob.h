// Glob patterns for window labels and URL scopes.
//
// A pattern matches the WHOLE subject, case-sensitively. Characters are
// bytes: "?" matches exactly one byte, so a multi-byte UTF-8 character needs
// one "?" per byte, and sets hold byte values.
//
//   *        any run of bytes, "/" included (there are no path segments)
//   ?        exactly one byte
//   [abc]    one byte of the set; ranges "[a-z]"; "[!a-z]" or "[^a-z]"
//            negate; a "]" first in the set (after any "!"/"^") is literal,
//            as is a "-" first or last
//   \c       the byte c literally, inside a set as well
//
// A leading "." is an ordinary byte. Malformed patterns (unclosed "[",
// trailing lone "\", empty set "[]", reversed range "[z-a]") do not compile.
//
// Matching runs in O(pattern × subject) time at worst, never exponential,
// and allocates nothing. A compiled Glob is an immutable value: share it
// between threads freely.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::glob {

struct GlobError {
  enum class Kind {
    kUnclosedSet,     // "[" without a closing "]"
    kEmptySet,        // "[]" or "[!]"
    kReversedRange,   // "[z-a]"
    kTrailingEscape,  // "\" as the last byte
  };
  Kind kind;
  // Offset in the pattern of the "[" (set errors), the range's first byte
  // (reversed range) or the "\" (trailing escape).
  std::size_t offset = 0;

  // For people reading a log: "unclosed '[' at offset 3".
  std::string message() const;
};

class Glob {
 public:
  static std::expected<Glob, GlobError> compile(std::string_view pattern);

  bool matches(std::string_view subject) const;

  // The source text the glob was compiled from.
  const std::string& pattern() const { return pattern_; }

 private:
  enum class Op : std::uint8_t { kByte, kAnyByte, kSet, kStar };
  struct Step {
    Op op;
    std::uint8_t byte;       // kByte
    std::uint32_t set = 0;   // kSet: index into sets_
  };
  // 256-bit membership table of one bracket set (negation already applied).
  using ByteSet = std::array<std::uint64_t, 4>;

  Glob() = default;
  bool step_matches(const Step& step, unsigned char c) const;

  std::string pattern_;
  std::vector<Step> steps_;
  std::vector<ByteSet> sets_;
};

}  // namespace tavrin::glob
