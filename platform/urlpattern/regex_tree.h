// Syntax tree of a parsed regular expression, over bytes.
//
// URL pattern matching only ever runs on canonical URL components, which are
// ASCII, so a character class is a set of bytes: ASCII members exactly, and
// bytes 0x80-0xFF standing for "any non-ASCII code point" in complements.
#pragma once

#include <bitset>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tavrin::urlpattern::regex {

using ByteSet = std::bitset<256>;

inline constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();

enum class AssertionKind { kStart, kEnd, kWordBoundary, kNotWordBoundary };

enum class NodeKind {
  kEmpty,
  kByteSet,        // one byte out of `set`
  kSequence,       // children one after another
  kAlternation,    // first matching child, in order
  kCapture,        // children[0], recorded as capture `index`
  kLookahead,      // zero-width children[0]; `negative` inverts
  kRepeat,         // children[0] between `min` and `max` times
  kAssertion,      // zero-width `assertion`
  kBackreference,  // the text of capture `index`
};

struct Node {
  NodeKind kind = NodeKind::kEmpty;
  std::vector<Node> children;
  ByteSet set;
  AssertionKind assertion = AssertionKind::kStart;
  std::uint32_t index = 0;  // capture number (1-based) for kCapture / kBackreference
  bool negative = false;
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool greedy = true;
  // Captures inside a kRepeat's body: [first_capture, first_capture + capture_count).
  std::uint32_t first_capture = 0;
  std::uint32_t capture_count = 0;
};

struct Tree {
  Node root;
  std::uint32_t capture_count = 0;
  bool ignore_case = false;
  // Lookahead and backreferences need a backtracking engine.
  bool needs_backtracking = false;
};

}  // namespace tavrin::urlpattern::regex
