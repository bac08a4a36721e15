/*
 * Walks a parsed expression tree depth-first and appends ECMAScript-style pattern text to one
 * shared string. Bytes other than ASCII letters and digits are spelled as hexadecimal escapes, so
 * no literal can be taken for an operator. Alternations, repeats and backreferences bring their
 * own parentheses, so a parent can join its children's text without checking what they are.
 */
#include "urlpattern/regex_std_syntax.h"

#include <cstdio>

namespace tavrin::urlpattern::regex {
namespace {

bool is_plain(int byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// Expects 0 to 255, which keeps the escape at four characters plus the terminator.
void append_byte(std::string& out, int byte) {
  if (is_plain(byte)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
  out += buffer;
}

// Members of `set` within [first, last], as class ranges.
void append_ranges(std::string& out, const ByteSet& set, int first, int last) {
  for (int c = first; c <= last; ++c) {
    if (!set.test(static_cast<std::size_t>(c))) continue;
    // Finds the end of the run starting at c. Three or more bytes become "a-c", while two are
    // written side by side as "ab".
    int end = c;
    while (end < last && set.test(static_cast<std::size_t>(end + 1))) ++end;
    append_byte(out, c);
    if (end > c) {
      if (end > c + 1) out.push_back('-');
      append_byte(out, end);
    }
    c = end;
  }
}

void append_set(std::string& out, const ByteSet& set) {
  const std::size_t count = set.count();
  if (count == 0) {
    // An empty negative lookahead fails at every position, just as a set without members must.
    out += "(?!)";
    return;
  }
  if (count == 1) {
    for (int c = 0; c < 256; ++c) {
      if (set.test(static_cast<std::size_t>(c))) append_byte(out, c);
    }
    return;
  }
  bool all_high = true;
  for (int c = 0x80; c < 256; ++c) all_high = all_high && set.test(static_cast<std::size_t>(c));
  if (all_high) {
    // Written as a complement so that no byte above 0x7F has to be spelled
    // (char signedness makes such ranges unreliable).
    ByteSet ascii_complement = ~set;
    // For '.', the complement holds only line feed and carriage return, giving "[^\x0A\x0D]". An
    // empty complement would leave a bare "[^]", hence the separate form below.
    bool any = false;
    for (int c = 0; c < 0x80; ++c) any = any || ascii_complement.test(static_cast<std::size_t>(c));
    if (!any) {
      out += "[\\s\\S]";
      return;
    }
    out += "[^";
    append_ranges(out, ascii_complement, 0, 0x7F);
    out += "]";
    return;
  }
  out += "[";
  append_ranges(out, set, 0, 0x7F);
  // High bytes are listed one by one, not as ranges, for the same signedness reason.
  for (int c = 0x80; c < 256; ++c) {
    if (set.test(static_cast<std::size_t>(c))) append_byte(out, c);
  }
  out += "]";
}

void append_node(std::string& out, const Node& node) {
  switch (node.kind) {
    case NodeKind::kEmpty:
      return;
    case NodeKind::kByteSet:
      append_set(out, node.set);
      return;
    case NodeKind::kSequence:
      for (const Node& child : node.children) append_node(out, child);
      return;
    case NodeKind::kAlternation:
      out += "(?:";
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (i > 0) out += "|";
        append_node(out, node.children[i]);
      }
      out += ")";
      return;
    case NodeKind::kCapture:
      // The index is not written, so numbering relies on the parentheses coming out in the order
      // they were parsed.
      out += "(";
      append_node(out, node.children[0]);
      out += ")";
      return;
    case NodeKind::kLookahead:
      out += node.negative ? "(?!" : "(?=";
      append_node(out, node.children[0]);
      out += ")";
      return;
    case NodeKind::kRepeat:
      // The group makes the quantifier cover the entire body; without it "\xC3\xA9+" would repeat
      // only the last byte.
      out += "(?:";
      append_node(out, node.children[0]);
      out += ")";
      if (node.min == 0 && node.max == kUnbounded) {
        out += "*";
      } else if (node.min == 1 && node.max == kUnbounded) {
        out += "+";
      } else if (node.min == 0 && node.max == 1) {
        out += "?";
      } else if (node.min == node.max) {
        // Also takes "{0}" and "{1}", which the short forms above do not match.
        out += "{" + std::to_string(node.min) + "}";
      } else if (node.max == kUnbounded) {
        out += "{" + std::to_string(node.min) + ",}";
      } else {
        out += "{" + std::to_string(node.min) + "," + std::to_string(node.max) + "}";
      }
      if (!node.greedy) out += "?";
      return;
    case NodeKind::kAssertion:
      switch (node.assertion) {
        case AssertionKind::kStart: out += "^"; break;
        case AssertionKind::kEnd: out += "$"; break;
        case AssertionKind::kWordBoundary: out += "\\b"; break;
        case AssertionKind::kNotWordBoundary: out += "\\B"; break;
      }
      return;
    case NodeKind::kBackreference:
      // Grouped so that a following digit cannot extend the number.
      out += "(?:\\" + std::to_string(node.index) + ")";
      return;
  }
}

}  // namespace

// Adds no anchors of its own, so the text matches the whole input only if it is applied that way.
std::string to_std_regex_syntax(const Tree& tree) {
  std::string out;
  append_node(out, tree.root);
  return out;
}

}  // namespace tavrin::urlpattern::regex
