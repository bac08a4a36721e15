/*
 * A recursive-descent parser that turns regular expression text into a tree whose leaves match
 * bytes, not code points. Control descends from disjunction to alternative to term, and a term's
 * atom goes to the quantifier step, which may wrap it in a repeat. The methods share one cursor, a
 * nesting counter and a running capture count, so they must run in text order, and the first error
 * ends the parse. Character classes are computed as byte sets that stay case-folded until they
 * become a node. Named references need the full list of group names, so expressions that use
 * backtracking features are parsed twice, the second time with the names from the first.
 */
#include "urlpattern/regex_parser.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "urlpattern/identifier_chars.h"
#include "urlpattern/utf8.h"

namespace tavrin::urlpattern::regex {
namespace {

// Characters that a backslash may turn into literals, together with '/'. Escaping another
// character that has no meaning of its own is an error.
constexpr std::string_view kSyntaxCharacters = "^$\\.*+?()[]{}|";
// Inside a class these need a backslash to stand for themselves.
constexpr std::string_view kClassSetSyntaxCharacters = "()[]{}/-\\|";
// One of these alone in a class is a literal, but two in a row are refused: "[a!]" parses while
// "[!!]" does not.
constexpr std::string_view kClassSetDoublePunctuators = "&!#$%*+,.:;<=>?@^`~";
// Extra characters that may be escaped inside a class only, so "[\-]" is a hyphen while "\-"
// outside a class is an invalid escape.
constexpr std::string_view kClassSetReservedPunctuators = "&-!#%,:;<=>@`~";
// Explicit counts are clamped here, one below kUnbounded, so that a huge written number is never
// taken for an open-ended repeat.
constexpr std::uint32_t kCountCeiling = kUnbounded - 1;

bool contains(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that passed is_hex_digit; anything else reaches the last line and gives a
// meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::unexpected<PatternError> syntax_error(std::string_view what) {
  return std::unexpected(PatternError{"invalid regular expression: " + std::string(what)});
}

// For syntax that is valid in the dialect but refused, so that the message differs from the one
// for malformed input.
std::unexpected<PatternError> unsupported(std::string_view what) {
  return std::unexpected(PatternError{"regular expression uses " + std::string(what) +
                                      ", which is not supported"});
}

// Sizes of an unrolled program, saturating instead of overflowing.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  // The value one above twice the limit marks "too big". Operands that get added are at most
  // 200000 each, so the sum cannot wrap.
  return a > kMaxExpandedSize * 2 || b > kMaxExpandedSize * 2 ? kMaxExpandedSize * 2 + 1 : a + b;
}
std::size_t saturating_mul(std::size_t a, std::size_t b) {
  if (a == 0 || b == 0) return 0;
  // Dividing instead of multiplying keeps the test itself from overflowing, and the zero check
  // above guards the division.
  return a > (kMaxExpandedSize * 2) / b ? kMaxExpandedSize * 2 + 1 : a * b;
}

// Counts nodes as if counted repeats were written out. For "a{3}" the body is 1 + 4 = 5, three
// copies make 15, and the repeat itself adds 1, giving 16.
std::size_t expanded_size(const Node& node) {
  std::size_t total = 1;
  for (const Node& child : node.children) total = saturating_add(total, expanded_size(child));
  if (node.kind == NodeKind::kRepeat) {
    const std::size_t body = saturating_add(expanded_size(node.children[0]), 4);
    // An open-ended repeat counts its minimum plus one more copy, so "a{2,}" costs the same as
    // "a{3}", while "a{0}" has no copies and costs 1.
    const std::size_t copies =
        node.max == kUnbounded ? static_cast<std::size_t>(node.min) + 1 : node.max;
    total = saturating_add(1, saturating_mul(body, copies));
  }
  return total;
}

class Parser {
 public:
  using NodeResult = std::expected<Node, PatternError>;
  using SetResult = std::expected<ByteSet, PatternError>;
  using CodePointResult = std::expected<char32_t, PatternError>;

  // Keeps a view of the text and a pointer to the names, so both must outlive the parser. With
  // null known_names, named references are not looked up.
  Parser(std::string_view text, bool ignore_case, const std::vector<std::string>* known_names)
      : text_(text), ignore_case_(ignore_case), known_names_(known_names) {}

  // Meant for one call per parser, since the cursor and the capture counters are not reset.
  std::expected<Tree, PatternError> run() {
    auto root = parse_disjunction();
    if (!root) return std::unexpected(root.error());
    // The disjunction stops early at a ')' that no group claimed, so leftover text means the
    // pattern is malformed.
    if (!at_end()) {
      if (peek() == ')') return syntax_error("unmatched ')'");
      return syntax_error("unexpected character");
    }
    // Checked only now because a reference may precede its group: "\2(a)(b)" is accepted, whereas
    // "\3(a)(b)" is not.
    for (const std::uint32_t reference : numeric_references_) {
      if (reference > capture_count_) return syntax_error("backreference to a group that does not exist");
    }
    if (expanded_size(*root) > kMaxExpandedSize) {
      return std::unexpected(PatternError{"regular expression is too large once repetitions are counted out"});
    }
    Tree tree;
    tree.root = std::move(*root);
    tree.capture_count = capture_count_;
    tree.ignore_case = ignore_case_;
    tree.needs_backtracking = needs_backtracking_;
    return tree;
  }

  // Names of the capture groups by index - 1 ("" when unnamed).
  const std::vector<std::string>& names() const { return names_; }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Gives '\0' past the end. The pattern may itself contain a NUL byte, so callers that must tell
  // the two apart also ask at_end() or has().
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool has(std::size_t ahead) const { return pos_ + ahead < text_.size(); }
  bool starts_with(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

  // --- Byte sets. With ignore_case, sets live in "folded space" (ASCII
  // upper case folded to lower case) until a matcher node is made, so set
  // operations and complements behave as case-folded sets do.

  ByteSet fold(ByteSet set) const {
    if (!ignore_case_) return set;
    for (int c = 'A'; c <= 'Z'; ++c) {
      if (set.test(c)) {
        set.reset(c);
        set.set(c + 32);
      }
    }
    return set;
  }

  ByteSet complement(ByteSet set) const {
    set.flip();
    if (ignore_case_) {
      // Flipping turns on the upper case bits, which folded sets never hold. Left in, they would
      // make "[^a]" match 'A' under ignore_case.
      for (int c = 'A'; c <= 'Z'; ++c) set.reset(c);
    }
    return set;
  }

  ByteSet expand(ByteSet set) const {
    if (!ignore_case_) return set;
    for (int c = 'a'; c <= 'z'; ++c) {
      if (set.test(c)) set.set(c - 32);
    }
    return set;
  }

  ByteSet range_set(char32_t low, char32_t high) const {
    ByteSet set;
    // Code points from 0x80 up add no bytes, so "[é]" is an empty set and "[x-é]" keeps only 'x'
    // through 0x7F.
    for (char32_t c = low; c <= high && c < 0x80; ++c) set.set(c);
    if (ignore_case_) {
      // The only non-ASCII code points whose simple case folding is ASCII.
      if (low <= 0x17F && 0x17F <= high) set.set('s');
      if (low <= 0x212A && 0x212A <= high) set.set('k');
    }
    return fold(set);
  }

  ByteSet char_set(char32_t c) const { return range_set(c, c); }

  ByteSet escape_set(char which) const {
    ByteSet set;
    switch (which) {
      case 'd': case 'D':
        for (int c = '0'; c <= '9'; ++c) set.set(c);
        break;
      case 's': case 'S':
        for (const char c : std::string_view("\t\n\v\f\r ")) set.set(static_cast<unsigned char>(c));
        break;
      default:  // w, W
        for (int c = 0; c < 0x80; ++c) {
          if (is_ascii_letter(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '_') set.set(c);
        }
        break;
    }
    set = fold(set);
    // The negated forms also contain the bytes from 0x80 up, since the positive sets are ASCII
    // only.
    return (which == 'D' || which == 'S' || which == 'W') ? complement(set) : set;
  }

  Node set_node(const ByteSet& folded) const {
    Node node;
    node.kind = NodeKind::kByteSet;
    node.set = expand(folded);
    return node;
  }

  Node literal_node(char32_t c) const {
    // Under ignore_case the long s and the Kelvin sign fold to 's' and 'k', so they become
    // one-byte sets and not UTF-8 sequences.
    if (c < 0x80 || (ignore_case_ && (c == 0x17F || c == 0x212A))) return set_node(char_set(c));
    // A non-ASCII literal never occurs in canonical input; match its bytes.
    std::string bytes;
    // The bytes form a single sequence node, so a following quantifier repeats the whole
    // character: "é+" repeats the pair C3 A9.
    append_utf8(bytes, c);
    Node sequence;
    sequence.kind = NodeKind::kSequence;
    for (const char b : bytes) {
      Node byte;
      byte.kind = NodeKind::kByteSet;
      byte.set.set(static_cast<unsigned char>(b));
      sequence.children.push_back(std::move(byte));
    }
    return sequence;
  }

  // --- Structure.

  NodeResult parse_disjunction() {
    std::vector<Node> alternatives;
    auto first = parse_alternative();
    if (!first) return first;
    alternatives.push_back(std::move(*first));
    while (peek() == '|' && !at_end()) {
      ++pos_;
      auto next = parse_alternative();
      if (!next) return next;
      alternatives.push_back(std::move(*next));
    }
    // A lone alternative is returned unwrapped, so alternation nodes have at least two children.
    if (alternatives.size() == 1) return std::move(alternatives[0]);
    Node node;
    node.kind = NodeKind::kAlternation;
    node.children = std::move(alternatives);
    return node;
  }

  NodeResult parse_alternative() {
    Node sequence;
    sequence.kind = NodeKind::kSequence;
    while (!at_end() && peek() != '|' && peek() != ')') {
      auto term = parse_term();
      if (!term) return term;
      sequence.children.push_back(std::move(*term));
    }
    // An empty alternative, as in "a|" or "()", is valid and gives a default-constructed node.
    if (sequence.children.empty()) return Node{};
    if (sequence.children.size() == 1) return std::move(sequence.children[0]);
    return sequence;
  }

  NodeResult parse_term() {
    // Taken before the atom is parsed, so the quantifier can work out which captures lie inside
    // it.
    const std::uint32_t captures_before = capture_count_;
    const char c = peek();
    Node atom;
    switch (c) {
      // Assertions return without looking for a quantifier. In "^*" the '*' therefore begins the
      // next term and is refused as having nothing to repeat.
      case '^':
        ++pos_;
        return assertion(AssertionKind::kStart);
      case '$':
        ++pos_;
        return assertion(AssertionKind::kEnd);
      case '\\':
        // Handled before the general escapes, which would reject both letters.
        if (peek(1) == 'b' || peek(1) == 'B') {
          const bool boundary = peek(1) == 'b';
          pos_ += 2;
          return assertion(boundary ? AssertionKind::kWordBoundary
                                    : AssertionKind::kNotWordBoundary);
        }
        {
          auto escaped = parse_atom_escape();
          if (!escaped) return escaped;
          atom = std::move(*escaped);
        }
        break;
      case '(': {
        if (starts_with("(?=") || starts_with("(?!")) {
          // Lookahead is an assertion: no quantifier may follow.
          return parse_lookahead();
        }
        auto group = parse_group();
        if (!group) return group;
        atom = std::move(*group);
        break;
      }
      case '.': {
        ++pos_;
        ByteSet set;
        set.set();
        set.reset('\n');
        set.reset('\r');
        atom = set_node(fold(set));
        break;
      }
      case '[': {
        auto set = parse_class();
        if (!set) return std::unexpected(set.error());
        atom = set_node(*set);
        break;
      }
      case '*': case '+': case '?':
        return syntax_error("nothing to repeat");
      case '{':
        // Both outcomes are errors and the scan only picks the message: "{2}" is a misplaced
        // quantifier, "{x" a stray brace.
        if (parse_braces().has_value()) return syntax_error("nothing to repeat");
        return syntax_error("lone '{'");
      case '}':
        return syntax_error("lone '}'");
      case ']':
        return syntax_error("lone ']'");
      default: {
        const DecodedCodePoint cp = decode_utf8(text_, pos_);
        pos_ += cp.length;
        atom = literal_node(cp.value);
        break;
      }
    }
    return parse_quantifier(std::move(atom), captures_before);
  }

  Node assertion(AssertionKind kind) {
    Node node;
    node.kind = NodeKind::kAssertion;
    node.assertion = kind;
    return node;
  }

  // Bounds of a braced quantifier. The length includes both braces, so "{2,5}" gives 2, 5 and a
  // length of 5.
  struct Braces {
    std::uint32_t min;
    std::uint32_t max;
    std::size_t length;
  };

  // "{n}", "{n,}" or "{n,m}" at the current position, without consuming it.
  std::optional<Braces> parse_braces() const {
    std::size_t i = pos_ + 1;
    const auto number = [&](std::uint32_t& out) {
      const std::size_t start = i;
      std::uint64_t value = 0;
      while (i < text_.size() && is_digit(text_[i])) {
        // Clamping at each digit keeps the 64-bit product from overflowing, however many digits
        // there are.
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(text_[i] - '0'),
                                        kCountCeiling);
        ++i;
      }
      out = static_cast<std::uint32_t>(value);
      // Finding no digits counts as failure. That rejects "{,5}" outright, but in "{2,}" it only
      // means there is no upper bound.
      return i > start;
    };
    Braces braces{0, 0, 0};
    if (!number(braces.min)) return std::nullopt;
    if (i < text_.size() && text_[i] == ',') {
      ++i;
      if (!number(braces.max)) braces.max = kUnbounded;
    } else {
      braces.max = braces.min;
    }
    if (i >= text_.size() || text_[i] != '}') return std::nullopt;
    braces.length = i + 1 - pos_;
    return braces;
  }

  // Returns the atom unchanged if no quantifier follows. A second quantifier is not consumed here,
  // so "a**" fails at the next term.
  NodeResult parse_quantifier(Node atom, std::uint32_t captures_before) {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    switch (peek()) {
      case '*': min = 0, max = kUnbounded, ++pos_; break;
      case '+': min = 1, max = kUnbounded, ++pos_; break;
      case '?': min = 0, max = 1, ++pos_; break;
      case '{': {
        const auto braces = parse_braces();
        if (!braces) return syntax_error("incomplete quantifier");
        if (braces->max < braces->min) return syntax_error("numbers out of order in quantifier");
        min = braces->min, max = braces->max;
        pos_ += braces->length;
        break;
      }
      default:
        return atom;
    }
    Node repeat;
    repeat.kind = NodeKind::kRepeat;
    repeat.min = min;
    repeat.max = max;
    repeat.greedy = true;
    if (peek() == '?' && !at_end()) {
      repeat.greedy = false;
      ++pos_;
    }
    // Captures opened inside the atom have consecutive numbers. In "(a)(b(c))*" captures_before is
    // 1 and capture_count_ is 3, so the repeat covers two captures starting at 2.
    repeat.first_capture = captures_before + 1;
    repeat.capture_count = capture_count_ - captures_before;
    repeat.children.push_back(std::move(atom));
    return repeat;
  }

  // Captures inside a lookahead are numbered along with the rest.
  NodeResult parse_lookahead() {
    const bool negative = peek(2) == '!';
    pos_ += 3;
    auto body = parse_group_body();
    if (!body) return body;
    needs_backtracking_ = true;
    Node node;
    node.kind = NodeKind::kLookahead;
    node.negative = negative;
    node.children.push_back(std::move(*body));
    return node;
  }

  NodeResult parse_group() {
    // Must come before the "(?<" test, which would read the '=' or '!' as the start of a group
    // name.
    if (starts_with("(?<=") || starts_with("(?<!")) return unsupported("lookbehind");
    if (starts_with("(?:")) {
      pos_ += 3;
      return parse_group_body();
    }
    std::string name;
    if (starts_with("(?<")) {
      pos_ += 3;
      auto parsed = parse_group_name();
      if (!parsed) return std::unexpected(parsed.error());
      name = std::move(*parsed);
      // Unnamed groups are stored as "", which cannot clash here because parse_group_name refuses
      // an empty name.
      if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
        return unsupported("a duplicate group name");
      }
    } else if (starts_with("(?")) {
      // At least one modifier character must precede the ':', so "(?i:a)" is reported as
      // unsupported and "(?x)" as invalid.
      std::size_t i = pos_ + 2;
      while (i < text_.size() && contains("imsv-", text_[i])) ++i;
      if (i > pos_ + 2 && i < text_.size() && text_[i] == ':') return unsupported("inline modifiers");
      return syntax_error("invalid group");
    } else {
      ++pos_;
    }
    // The number is taken before the body is parsed, so groups count by their opening parenthesis:
    // in "((a)b)" the outer group is 1 and the inner is 2. Pushing the name at the same point
    // keeps names_[index - 1] in step.
    const std::uint32_t index = ++capture_count_;
    names_.push_back(std::move(name));
    auto body = parse_group_body();
    if (!body) return body;
    Node node;
    node.kind = NodeKind::kCapture;
    node.index = index;
    node.children.push_back(std::move(*body));
    return node;
  }

  NodeResult parse_group_body() {
    // Bounds the recursion, since nested groups go deeper on the call stack. The failing path
    // leaves the counter raised, which has no effect once the parse has ended in an error.
    if (++depth_ > kMaxNestingDepth) return std::unexpected(PatternError{"regular expression is nested too deeply"});
    auto body = parse_disjunction();
    --depth_;
    if (!body) return body;
    if (peek() != ')' || at_end()) return syntax_error("unterminated group");
    ++pos_;
    return body;
  }

  // RegExpIdentifierName followed by '>'.
  std::expected<std::string, PatternError> parse_group_name() {
    std::string name;
    bool first = true;
    while (!at_end() && peek() != '>') {
      char32_t c = 0;
      if (peek() == '\\') {
        if (peek(1) != 'u') return syntax_error("invalid group name");
        // Steps onto the 'u', where parse_unicode_escape expects to start.
        ++pos_;
        auto escaped = parse_unicode_escape();
        if (!escaped) return std::unexpected(escaped.error());
        c = *escaped;
      } else {
        const DecodedCodePoint cp = decode_utf8(text_, pos_);
        pos_ += cp.length;
        c = cp.value;
      }
      if (!is_valid_name_code_point(c, first)) return syntax_error("invalid group name");
      append_utf8(name, c);
      first = false;
    }
    if (at_end() || name.empty()) return syntax_error("invalid group name");
    ++pos_;  // '>'
    return name;
  }

  NodeResult parse_atom_escape() {
    const char c = peek(1);
    if (!has(1)) return syntax_error("\\ at end of pattern");
    // All following digits belong to the reference: "\12" means group 12, never group 1 and then a
    // '2'. "\0" is left to the character escapes.
    if (c >= '1' && c <= '9') {
      ++pos_;
      std::uint64_t value = 0;
      while (!at_end() && is_digit(peek())) {
        // The clamp stops a long run of digits from wrapping round to the number of an existing
        // group.
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(peek() - '0'), kCountCeiling);
        ++pos_;
      }
      numeric_references_.push_back(static_cast<std::uint32_t>(value));
      return backreference(static_cast<std::uint32_t>(value));
    }
    if (c == 'k') {
      pos_ += 2;
      if (peek() != '<' || at_end()) return syntax_error("invalid named reference");
      ++pos_;
      auto name = parse_group_name();
      if (!name) return std::unexpected(name.error());
      // The index stays 0 on the first pass. That tree is not returned, because backreference()
      // sets the flag that makes parse() run again.
      std::uint32_t index = 0;
      if (known_names_ != nullptr) {
        const auto found = std::find(known_names_->begin(), known_names_->end(), *name);
        if (found == known_names_->end()) return syntax_error("invalid named capture referenced");
        // Names are stored from position 0 while captures count from 1.
        index = static_cast<std::uint32_t>(found - known_names_->begin()) + 1;
      }
      return backreference(index);
    }
    if (contains("dDsSwW", c)) {
      pos_ += 2;
      return set_node(escape_set(c));
    }
    if (c == 'p' || c == 'P') return unsupported("Unicode property escapes");
    auto cp = parse_character_escape();
    if (!cp) return std::unexpected(cp.error());
    return literal_node(*cp);
  }

  Node backreference(std::uint32_t index) {
    needs_backtracking_ = true;
    Node node;
    node.kind = NodeKind::kBackreference;
    node.index = index;
    return node;
  }

  // CharacterEscape, with the current position on the backslash.
  CodePointResult parse_character_escape() {
    ++pos_;  // backslash
    if (at_end()) return syntax_error("\\ at end of pattern");
    const char c = peek();
    switch (c) {
      case 'f': ++pos_; return U'\f';
      case 'n': ++pos_; return U'\n';
      case 'r': ++pos_; return U'\r';
      case 't': ++pos_; return U'\t';
      case 'v': ++pos_; return U'\v';
      case 'c':
        if (!is_ascii_letter(peek(1))) return syntax_error("invalid control escape");
        pos_ += 2;
        // The remainder keeps the low five bits, so "\cJ" and "\cj" both give 10: 74 % 32 and 106
        // % 32.
        return static_cast<char32_t>(text_[pos_ - 1] % 32);
      case '0':
        // Octal-looking escapes such as "\01" are refused.
        if (is_digit(peek(1)) && has(1)) return syntax_error("invalid decimal escape");
        ++pos_;
        return U'\0';
      case 'x':
        if (!is_hex_digit(peek(1)) || !is_hex_digit(peek(2)) || !has(2)) {
          return syntax_error("invalid \\x escape");
        }
        pos_ += 3;
        // The digits name a code point, not a byte: "\xE9" is 14 * 16 + 9 = 233, which
        // literal_node then writes as two UTF-8 bytes.
        return static_cast<char32_t>(hex_value(text_[pos_ - 2]) * 16 + hex_value(text_[pos_ - 1]));
      case 'u':
        return parse_unicode_escape();
      default:
        if (contains(kSyntaxCharacters, c) || c == '/') {
          ++pos_;
          return static_cast<char32_t>(c);
        }
        return syntax_error("invalid escape");
    }
  }

  // RegExpUnicodeEscapeSequence with the position on the 'u'.
  CodePointResult parse_unicode_escape() {
    ++pos_;  // u
    if (peek() == '{' && !at_end()) {
      ++pos_;
      std::uint32_t value = 0;
      std::size_t digits = 0;
      while (!at_end() && is_hex_digit(peek())) {
        value = value * 16 + static_cast<std::uint32_t>(hex_value(peek()));
        // Testing after each digit keeps the value from overflowing while still allowing leading
        // zeros in any number.
        if (value > 0x10FFFF) return syntax_error("invalid Unicode escape");
        ++pos_, ++digits;
      }
      if (digits == 0 || peek() != '}' || at_end()) return syntax_error("invalid Unicode escape");
      ++pos_;
      return static_cast<char32_t>(value);
    }
    const auto four_hex = [&](std::size_t at) -> std::optional<char32_t> {
      if (at + 4 > text_.size()) return std::nullopt;
      char32_t value = 0;
      for (std::size_t i = at; i < at + 4; ++i) {
        if (!is_hex_digit(text_[i])) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(hex_value(text_[i]));
      }
      return value;
    };
    const auto lead = four_hex(pos_);
    if (!lead) return syntax_error("invalid Unicode escape");
    pos_ += 4;
    if (*lead >= 0xD800 && *lead <= 0xDBFF && starts_with("\\u")) {
      const auto trail = four_hex(pos_ + 2);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        pos_ += 6;
        return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
      }
    }
    return *lead;
  }

  // --- Character classes ("v" flag syntax). Returned sets are folded.

  SetResult parse_class() {
    ++pos_;  // [
    if (++depth_ > kMaxNestingDepth) return std::unexpected(PatternError{"regular expression is nested too deeply"});
    bool negate = false;
    if (peek() == '^' && !at_end()) {
      negate = true;
      ++pos_;
    }
    auto contents = parse_class_contents();
    --depth_;
    if (!contents) return contents;
    if (at_end() || peek() != ']') return syntax_error("unterminated character class");
    ++pos_;
    return negate ? complement(*contents) : *contents;
  }

  // A class member and whether it was written as a bare range, which may not be an operand of "&&"
  // or "--".
  struct ClassItem {
    ByteSet set;
    bool is_range = false;
  };

  SetResult parse_class_contents() {
    // "[]" gives the empty set and matches nothing, while "[^]" complements it and matches any
    // byte.
    if (peek() == ']' && !at_end()) return ByteSet{};
    auto first = parse_class_item();
    if (!first) return std::unexpected(first.error());
    ByteSet result = first->set;
    // The operator after the first member fixes the kind of the whole class: intersection,
    // subtraction or, without one, union.
    const bool intersection = starts_with("&&");
    const bool subtraction = starts_with("--");
    if (intersection || subtraction) {
      // A range needs its own brackets here: "[[a-z]--[aeiou]]" is accepted and leaves the
      // consonants, "[a-z--[aeiou]]" is not.
      if (first->is_range) return syntax_error("a range cannot be a set operand");
      const std::string_view op = intersection ? "&&" : "--";
      while (starts_with(op)) {
        pos_ += 2;
        // Refuses "&&&" instead of reading it as the operator followed by a literal '&'.
        if (intersection && peek() == '&') return syntax_error("invalid set operation");
        auto operand = parse_class_item();
        if (!operand) return std::unexpected(operand.error());
        if (operand->is_range) return syntax_error("a range cannot be a set operand");
        result = intersection ? (result & operand->set) : (result & ~operand->set);
      }
      if (at_end() || peek() != ']') return syntax_error("set operations must be nested to be mixed");
      return result;
    }
    while (!at_end() && peek() != ']') {
      // Reached in "[ab--c]", where a union has already begun.
      if (starts_with("&&") || starts_with("--")) {
        return syntax_error("set operations must be nested to be mixed");
      }
      auto item = parse_class_item();
      if (!item) return std::unexpected(item.error());
      result |= item->set;
    }
    return result;
  }

  std::expected<ClassItem, PatternError> parse_class_item() {
    if (at_end()) return syntax_error("unterminated character class");
    if (peek() == '[') {
      auto nested = parse_class();
      if (!nested) return std::unexpected(nested.error());
      return ClassItem{*nested, false};
    }
    if (peek() == '\\') {
      const char c = peek(1);
      if (contains("dDsSwW", c) && has(1)) {
        pos_ += 2;
        return ClassItem{escape_set(c), false};
      }
      if (c == 'p' || c == 'P') return unsupported("Unicode property escapes");
      if (c == 'q' && peek(2) == '{') return parse_class_strings();
    }
    auto low = parse_class_set_character();
    if (!low) return std::unexpected(low.error());
    // A '-' makes a range unless a second '-' follows, since "--" is the subtraction operator.
    if (peek() == '-' && peek(1) != '-' && !at_end()) {
      ++pos_;
      // A set cannot be an endpoint, so "[a-\d]" is refused.
      if (peek() == '[' || (peek() == '\\' && contains("dDsSwWpPq", peek(1)))) {
        return syntax_error("invalid character class range");
      }
      auto high = parse_class_set_character();
      if (!high) return std::unexpected(high.error());
      // Endpoints compare as code points before case folding, so "[a-Z]" is out of order even
      // under ignore_case.
      if (*high < *low) return syntax_error("range out of order in character class");
      return ClassItem{range_set(*low, *high), true};
    }
    return ClassItem{char_set(*low), false};
  }

  // "\q{a|b|c}": only single-character alternatives can be a byte set.
  std::expected<ClassItem, PatternError> parse_class_strings() {
    pos_ += 3;
    ByteSet set;
    while (true) {
      if (at_end()) return syntax_error("unterminated class string disjunction");
      std::size_t length = 0;
      char32_t only = 0;
      while (!at_end() && peek() != '|' && peek() != '}') {
        auto c = parse_class_set_character();
        if (!c) return std::unexpected(c.error());
        only = *c;
        ++length;
      }
      // Empty alternatives, as in "\q{a|}", are refused along with longer ones. Without this test
      // a longer string would be reduced to its last character.
      if (length != 1) return unsupported("class strings of other than one character");
      set |= char_set(only);
      if (at_end()) return syntax_error("unterminated class string disjunction");
      if (peek() == '}') {
        ++pos_;
        break;
      }
      ++pos_;  // |
    }
    return ClassItem{set, false};
  }

  // Reads one literal character, which may turn out to be an endpoint of a range.
  CodePointResult parse_class_set_character() {
    if (at_end()) return syntax_error("unterminated character class");
    const char c = peek();
    if (c == '\\') {
      const char next = peek(1);
      if (!has(1)) return syntax_error("\\ at end of pattern");
      // Inside a class "\b" is a backspace, not a word boundary.
      if (next == 'b') {
        pos_ += 2;
        return U'\b';
      }
      // Tried before the general escapes, which would reject these characters.
      if (contains(kClassSetReservedPunctuators, next)) {
        pos_ += 2;
        return static_cast<char32_t>(next);
      }
      return parse_character_escape();
    }
    if (contains(kClassSetSyntaxCharacters, c)) {
      return syntax_error(std::string("unescaped '") + c + "' in character class");
    }
    if (contains(kClassSetDoublePunctuators, c) && peek(1) == c && has(1)) {
      return syntax_error("reserved double punctuator in character class");
    }
    const DecodedCodePoint cp = decode_utf8(text_, pos_);
    pos_ += cp.length;
    return cp.value;
  }

  std::string_view text_;
  bool ignore_case_;
  // Borrowed from parse(), and null on the first pass.
  const std::vector<std::string>* known_names_;
  std::size_t pos_ = 0;
  // Counts open groups and classes together, so mixing the two does not raise the limit.
  int depth_ = 0;
  std::uint32_t capture_count_ = 0;
  // Holds one entry per capture group, including the unnamed ones.
  std::vector<std::string> names_;
  std::vector<std::uint32_t> numeric_references_;
  // Set by lookaheads and by both numeric and named backreferences.
  bool needs_backtracking_ = false;
};

}  // namespace

std::expected<Tree, PatternError> parse(std::string_view pattern, bool ignore_case) {
  // Named references may point forwards, so names are collected first.
  Parser first_pass(pattern, ignore_case, nullptr);
  auto tree = first_pass.run();
  if (!tree) return tree;
  // Without the flag there are no references to resolve, so the first tree is final. An expression
  // with lookaheads but no references is simply parsed again.
  if (!tree->needs_backtracking) return tree;
  // A local copy, because the second parser only points to the names.
  std::vector<std::string> names = first_pass.names();
  return Parser(pattern, ignore_case, &names).run();
}

}  // namespace tavrin::urlpattern::regex
