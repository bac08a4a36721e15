// A matcher whose running time is linear in the input: a Pike VM over a
// program compiled from the syntax tree. It keeps ECMAScript's priorities
// (leftmost alternative, greedy/lazy quantifiers), resets captures inside a
// repeated group on each iteration and rejects empty iterations past the
// minimum, so captures come out as a JavaScript engine reports them.
//
// Lookahead and backreferences are outside its reach; compile() returns
// nullopt for such trees. A compiled program is immutable; run() may be
// called from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "urlpattern/regex_tree.h"

namespace tavrin::urlpattern::regex {

struct Instruction {
  enum class Op : std::uint8_t {
    kByteSet,        // consume one byte in sets[x]
    kSplit,          // continue at x, then (lower priority) at y
    kJump,           // continue at x
    kSave,           // slot x = position
    kClear,          // slots [x, y) = unset
    kCheckProgress,  // fail unless position != slot x
    kAssert,         // AssertionKind x holds
    kMatch,
  };
  Op op = Op::kMatch;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

struct LinearProgram {
  std::vector<Instruction> code;
  std::vector<ByteSet> sets;
  std::uint32_t capture_count = 0;
  bool records_captures = true;
  std::uint32_t slot_count = 0;  // 2 per recorded capture, then progress marks
};

// Byte offsets [begin, end) of each capture 1..capture_count.
using CaptureSpans = std::vector<std::optional<std::pair<std::size_t, std::size_t>>>;

// With `record_captures` false the program only tells whether the input
// matches: fewer slots to carry, and it stops at the first match.
std::optional<LinearProgram> compile_linear(const Tree& tree, bool record_captures = true);

// Matches the whole program against `input` from its first byte; nullopt
// when there is no match (all spans empty without recorded captures).
std::optional<CaptureSpans> run_linear(const LinearProgram& program, std::string_view input);

}  // namespace tavrin::urlpattern::regex
