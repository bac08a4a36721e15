#include "standards/urlpattern/regex_translation.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "standards/urlpattern/code_points.h"

namespace tavrin::urlpattern {
namespace {

using AsciiSet = std::bitset<128>;

constexpr int kMaxNesting = 32;
constexpr std::size_t kMaxAtoms = 4096;
constexpr std::uint32_t kMaxRepetition = 100000;
// Non-ASCII code points whose simple case folding is ASCII.
constexpr char32_t kLongS = 0x017F;      // folds to "s"
constexpr char32_t kKelvinSign = 0x212A;  // folds to "k"

bool is_syntax_character(int c) {
  return c >= 0 && std::string_view("^$\\.*+?()[]{}|").find(static_cast<char>(c)) !=
                       std::string_view::npos;
}

std::string hex_byte(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {'\\', 'x', kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

unsigned hex_value(int c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>(to_ascii_lower(static_cast<char32_t>(c)) - 'a' + 10);
}

// What a fragment can match, for JavaScript's rule that an optional
// iteration may not match the empty string.
struct Props {
  bool nullable = false;    // can match the empty string
  bool empty_last = true;   // its empty matches come after all others in
                            // backtracking order (vacuous if not nullable)
};

class Translator {
 public:
  Translator(std::string_view source, bool ignore_case)
      : src_(source), ignore_case_(ignore_case) {}

  std::expected<TranslatedRegex, PatternError> run() {
    if (!is_valid_utf8(src_)) return std::unexpected(PatternError{"regular expression is not UTF-8"});
    // The first pass learns the groups, so that the second can resolve
    // references to groups that come later in the pattern.
    for (pass_ = 1; pass_ <= 2; ++pass_) {
      pos_ = 0;
      depth_ = 0;
      atoms_ = 0;
      captures_seen_ = 0;
      out_.clear();
      closed_.assign(capture_count_ + 1, false);
      empty_resets_.clear();
      Props props;
      if (!disjunction(props)) return std::unexpected(*error_);
      if (!at_end()) return std::unexpected(PatternError{"unmatched ')' in regular expression"});
      capture_count_ = captures_seen_;
    }
    return TranslatedRegex{std::move(out_), capture_count_, has_backreference_,
                           std::move(empty_resets_)};
  }

 private:
  // ---- input ----
  bool at_end() const { return pos_ >= src_.size(); }
  int peek(std::size_t ahead = 0) const {
    return pos_ + ahead < src_.size() ? static_cast<unsigned char>(src_[pos_ + ahead]) : -1;
  }
  bool consume(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++pos_;
    return true;
  }
  bool lookahead(std::string_view text) const { return src_.substr(pos_).starts_with(text); }
  char32_t next_code_point() {
    const CodePoint cp = code_point_at(src_, pos_);
    pos_ += cp.length;
    return cp.value;
  }

  bool fail(std::string reason) {
    if (!error_) error_ = PatternError{std::move(reason)};
    return false;
  }

  // ---- sets ----
  void add_folded(AsciiSet& set, char32_t c) const {
    if (is_ascii(c)) {
      set.set(c);
      if (ignore_case_ && is_ascii_alpha(c)) set.set(c ^ 0x20);
    } else if (ignore_case_ && c == kLongS) {
      set.set('s').set('S');
    } else if (ignore_case_ && c == kKelvinSign) {
      set.set('k').set('K');
    }
  }
  AsciiSet char_set(char32_t c) const {
    AsciiSet set;
    add_folded(set, c);
    return set;
  }
  AsciiSet range_set(char32_t low, char32_t high) const {
    AsciiSet set;
    for (char32_t c = low; c <= high && c < 0x80; ++c) add_folded(set, c);
    if (low <= kLongS && kLongS <= high) add_folded(set, kLongS);
    if (low <= kKelvinSign && kKelvinSign <= high) add_folded(set, kKelvinSign);
    return set;
  }
  static AsciiSet class_escape_set(int letter) {
    AsciiSet set;
    switch (to_ascii_lower(static_cast<char32_t>(letter))) {
      case 'd':
        for (char c = '0'; c <= '9'; ++c) set.set(static_cast<std::size_t>(c));
        break;
      case 'w':
        for (char c = '0'; c <= '9'; ++c) set.set(static_cast<std::size_t>(c));
        for (char c = 'a'; c <= 'z'; ++c) set.set(static_cast<std::size_t>(c)).set(static_cast<std::size_t>(c - 0x20));
        set.set('_');
        break;
      default:  // 's'
        for (char c = '\t'; c <= '\r'; ++c) set.set(static_cast<std::size_t>(c));
        set.set(' ');
        break;
    }
    if (letter >= 'A' && letter <= 'Z') set.flip();
    return set;
  }

  // ---- output ----
  void emit_set(const AsciiSet& set) {
    if (set.count() == 1) {
      for (unsigned c = 0; c < 128; ++c) {
        if (!set.test(c)) continue;
        if (is_ascii_alpha(c) || is_ascii_digit(c)) {
          out_ += static_cast<char>(c);
        } else {
          out_ += hex_byte(c);
        }
        return;
      }
    }
    // An empty set is "[]", which both standard libraries accept as
    // matching nothing.
    out_ += '[';
    for (unsigned c = 0; c < 128;) {
      if (!set.test(c)) {
        ++c;
        continue;
      }
      unsigned end = c;
      while (end + 1 < 128 && set.test(end + 1)) ++end;
      out_ += hex_byte(c);
      if (end > c) {
        if (end > c + 1) out_ += '-';
        out_ += hex_byte(end);
      }
      c = end + 1;
    }
    out_ += ']';
  }

  // ---- grammar ----
  bool disjunction(Props& props) {
    if (!alternative(props)) return false;
    while (consume('|')) {
      out_ += '|';
      Props next;
      if (!alternative(next)) return false;
      // Once an alternative can match empty, later ones may match more
      // after it.
      props.empty_last = props.nullable ? false : next.empty_last;
      props.nullable = props.nullable || next.nullable;
    }
    if (!props.nullable) props.empty_last = true;
    return true;
  }

  bool alternative(Props& props) {
    props = {true, true};
    while (!at_end() && peek() != '|' && peek() != ')') {
      Props term_props;
      if (!term(term_props)) return false;
      props.nullable = props.nullable && term_props.nullable;
      props.empty_last = props.empty_last && term_props.empty_last;
    }
    if (!props.nullable) props.empty_last = true;
    return true;
  }

  bool no_quantifier_follows() {
    const int c = peek();
    if (c == '*' || c == '+' || c == '?' || c == '{') return fail("nothing to repeat in regular expression");
    return true;
  }

  bool term(Props& props) {
    if (++atoms_ > kMaxAtoms) return fail("regular expression too long");
    props = {true, true};  // assertions match empty, one way
    const int c = peek();
    if (c == '^' || c == '$') {
      out_ += static_cast<char>(c);
      ++pos_;
      return no_quantifier_follows();
    }
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      out_ += '\\';
      out_ += static_cast<char>(peek(1));
      pos_ += 2;
      return no_quantifier_follows();
    }
    if (lookahead("(?=") || lookahead("(?!")) {
      const std::string opener(src_.substr(pos_, 3));
      pos_ += 3;
      Props inner;
      if (!group_body(opener, inner)) return false;
      return no_quantifier_follows();
    }
    if (lookahead("(?<=") || lookahead("(?<!")) {
      return fail("lookbehind assertions are not supported");
    }
    const std::size_t captures_before = captures_seen_;
    atom_capture_index_ = 0;
    props = {false, true};
    if (!atom(props)) return false;
    return quantifier(captures_before, props);
  }

  bool atom(Props& props) {
    const int c = peek();
    switch (c) {
      case '.': {
        ++pos_;
        AsciiSet set;
        set.set().reset('\n').reset('\r');
        emit_set(set);
        return true;
      }
      case '[': {
        AsciiSet set;
        if (!character_class(set)) return false;
        emit_set(set);
        return true;
      }
      case '\\':
        ++pos_;
        return atom_escape(props);
      case '(':
        return group(props);
      case '*':
      case '+':
      case '?':
        return fail("nothing to repeat in regular expression");
      case '{':
      case '}':
      case ']':
        return fail(std::string("lone '") + static_cast<char>(c) + "' in regular expression");
      default:
        emit_set(char_set(next_code_point()));
        return true;
    }
  }

  bool group(Props& props) {
    ++pos_;  // "("
    if (consume('?')) {
      if (consume(':')) {
        const bool ok = group_body("(?:", props);
        atom_capture_index_ = 0;  // the atom is this group, not one inside
        return ok;
      }
      if (consume('<')) {
        std::string name;
        if (!group_name(name)) return false;
        return capture_group(std::move(name), props);
      }
      if (peek() == 'i' || peek() == 'm' || peek() == 's' || peek() == '-') {
        return fail("modifier groups are not supported");
      }
      return fail("invalid group in regular expression");
    }
    return capture_group({}, props);
  }

  bool capture_group(std::string name, Props& props) {
    const std::size_t index = ++captures_seen_;
    if (pass_ == 1) {
      if (!name.empty()) {
        for (const std::string& existing : names_) {
          if (existing == name) return fail("duplicate group name '" + name + "' in regular expression");
        }
      }
      names_.push_back(std::move(name));
    }
    if (!group_body("(", props)) return false;
    if (pass_ == 2) closed_[index] = true;
    atom_capture_index_ = index;
    return true;
  }

  // After the opener; through the ")".
  bool group_body(const std::string& opener, Props& props) {
    if (++depth_ > kMaxNesting) return fail("regular expression nested too deeply");
    out_ += opener;
    if (!disjunction(props)) return false;
    if (!consume(')')) return fail("unterminated group in regular expression");
    out_ += ')';
    --depth_;
    return true;
  }

  // After "<"; through the ">".
  bool group_name(std::string& name) {
    for (bool first = true;; first = false) {
      if (at_end()) return fail("invalid group name in regular expression");
      if (consume('>')) break;
      char32_t c;
      if (consume('\\')) {
        if (!consume('u') || !unicode_escape(c)) return fail("invalid group name in regular expression");
      } else {
        c = next_code_point();
      }
      if (!is_valid_name_code_point(c, first)) return fail("invalid group name in regular expression");
      append_utf8(name, c);
    }
    if (name.empty()) return fail("invalid group name in regular expression");
    return true;
  }

  bool quantifier(std::size_t captures_before, Props& props) {
    std::uint32_t min = 0;
    std::optional<std::uint32_t> max;  // nullopt: unbounded
    std::string text;
    const int c = peek();
    if (c == '*' || c == '+' || c == '?') {
      ++pos_;
      text = static_cast<char>(c);
      min = c == '+' ? 1 : 0;
      if (c == '?') max = 1;
    } else if (c == '{') {
      ++pos_;
      auto low = decimal();
      if (!low) return fail("lone '{' in regular expression");
      min = *low;
      max = min;
      if (consume(',')) {
        max = std::nullopt;
        if (peek() != '}') {
          max = decimal();
          if (!max) return fail("lone '{' in regular expression");
        }
      }
      if (!consume('}')) return fail("lone '{' in regular expression");
      if (max && *max < min) return fail("numbers out of order in {} quantifier");
      if (min > kMaxRepetition || (max && *max > kMaxRepetition)) {
        return fail("repetition count too large");
      }
      text = "{" + std::to_string(min);
      if (!max) {
        text += ",";
      } else if (*max != min) {
        text += "," + std::to_string(*max);
      }
      text += "}";
    } else {
      return true;
    }
    const bool lazy = consume('?');
    if (lazy) text += '?';
    out_ += text;
    const bool has_captures = captures_seen_ > captures_before;
    if ((!max || *max > 1) && has_captures) {
      return fail("capturing groups inside a repeated group are not supported");
    }
    const Props atom = props;
    if (max == 0u) {
      props = {true, true};
      return true;
    }
    props.nullable = min == 0 || atom.nullable;
    props.empty_last = lazy ? !props.nullable : (!atom.nullable || atom.empty_last);
    if (min == 0 && max == 1u && !lazy && has_captures && atom.nullable) {
      // JavaScript refuses an iteration that matches empty and skips the
      // atom instead, leaving its groups undefined; std::regex keeps the
      // empty iteration. With the empty match tried last, the two differ in
      // those groups only, which the matcher resets.
      if (!atom.empty_last || atom_capture_index_ != captures_before + 1) {
        return fail("an optional group that can match the empty string is not supported here");
      }
      if (pass_ == 2) empty_resets_.push_back({captures_before + 1, captures_seen_});
    }
    return true;
  }

  // Digits, saturating well above any limit we accept.
  std::optional<std::uint32_t> decimal() {
    if (!is_ascii_digit(static_cast<char32_t>(peek()))) return std::nullopt;
    std::uint32_t value = 0;
    while (is_ascii_digit(static_cast<char32_t>(peek()))) {
      value = value > 100000000 ? value : value * 10 + static_cast<std::uint32_t>(peek() - '0');
      ++pos_;
    }
    return value;
  }

  // After "\".
  bool atom_escape(Props& props) {
    const int c = peek();
    if (c < 0) return fail("\\ at end of regular expression");
    switch (c) {
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 's':
      case 'S':
        ++pos_;
        emit_set(class_escape_set(c));
        return true;
      case 'p':
      case 'P':
        return fail("Unicode property escapes are not supported");
      case 'k': {
        ++pos_;
        std::string name;
        if (!consume('<') || !group_name(name)) return fail("invalid named reference in regular expression");
        if (pass_ == 1) return backreference(0, props);  // names resolve in pass 2
        for (std::size_t i = 0; i < names_.size(); ++i) {
          if (names_[i] == name) return backreference(i + 1, props);
        }
        return fail("reference to an unknown group name '" + name + "'");
      }
      default:
        break;
    }
    if (c >= '1' && c <= '9') {
      const std::uint32_t index = *decimal();
      if (pass_ == 2 && index > capture_count_) return fail("reference to a group that does not exist");
      return backreference(index, props);
    }
    char32_t value;
    if (!character_escape(value, false)) return false;
    emit_set(char_set(value));
    return true;
  }

  bool backreference(std::size_t index, Props& props) {
    props = {true, true};
    has_backreference_ = true;
    // JavaScript matches a group that has not closed yet as empty; std::regex
    // refuses such references.
    if (pass_ == 2 && index < closed_.size() && closed_[index]) {
      out_ += "(?:\\" + std::to_string(index) + ")";
    } else {
      out_ += "(?:)";
    }
    return true;
  }

  // After "\": the escapes that stand for one character.
  bool character_escape(char32_t& value, bool in_class) {
    const int c = peek();
    switch (c) {
      case 'f':
        value = '\f';
        break;
      case 'n':
        value = '\n';
        break;
      case 'r':
        value = '\r';
        break;
      case 't':
        value = '\t';
        break;
      case 'v':
        value = '\v';
        break;
      case 'c':
        if (!is_ascii_alpha(static_cast<char32_t>(peek(1)))) return fail("invalid escape in regular expression");
        value = static_cast<char32_t>(peek(1) % 32);
        ++pos_;
        break;
      case '0':
        if (is_ascii_digit(static_cast<char32_t>(peek(1)))) return fail("invalid escape in regular expression");
        value = 0;
        break;
      case 'x':
        if (!is_ascii_hex_digit(static_cast<char32_t>(peek(1))) ||
            !is_ascii_hex_digit(static_cast<char32_t>(peek(2)))) {
          return fail("invalid escape in regular expression");
        }
        value = hex_value(peek(1)) * 16 + hex_value(peek(2));
        pos_ += 2;
        break;
      case 'u':
        ++pos_;
        return unicode_escape(value) || fail("invalid escape in regular expression");
      case 'b':
        if (!in_class) return fail("invalid escape in regular expression");
        value = '\b';
        break;
      default:
        if (is_syntax_character(c) || c == '/' ||
            (in_class && c >= 0 && std::string_view("&-!#%,:;<=>@`~").find(static_cast<char>(c)) !=
                                       std::string_view::npos)) {
          value = static_cast<char32_t>(c);
          break;
        }
        return fail("invalid escape in regular expression");
    }
    ++pos_;
    return true;
  }

  std::optional<char32_t> hex4(std::size_t at) const {
    char32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int c = peek(at + i);
      if (!is_ascii_hex_digit(static_cast<char32_t>(c))) return std::nullopt;
      value = value * 16 + hex_value(c);
    }
    return value;
  }

  // After "\u": "{hex}" or four hex digits, a surrogate pair joined.
  bool unicode_escape(char32_t& value) {
    if (consume('{')) {
      value = 0;
      if (!is_ascii_hex_digit(static_cast<char32_t>(peek()))) return false;
      while (is_ascii_hex_digit(static_cast<char32_t>(peek()))) {
        value = value * 16 + hex_value(peek());
        if (value > 0x10FFFF) return false;
        ++pos_;
      }
      return consume('}');
    }
    const auto unit = hex4(0);
    if (!unit) return false;
    pos_ += 4;
    value = *unit;
    if (value >= 0xD800 && value <= 0xDBFF && lookahead("\\u")) {
      const auto trail = hex4(2);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + (*trail - 0xDC00);
        pos_ += 6;
      }
    }
    return true;
  }

  // At "["; through the "]". The "v" flag grammar: unions with ranges, or
  // one kind of set operation (&&, --) between operands.
  bool character_class(AsciiSet& set) {
    ++pos_;
    if (++depth_ > kMaxNesting) return fail("regular expression nested too deeply");
    const bool negated = consume('^');
    if (!class_set_expression(set)) return false;
    if (!consume(']')) return fail("unterminated character class");
    if (negated) set.flip();
    --depth_;
    return true;
  }

  bool class_set_expression(AsciiSet& set) {
    set.reset();
    if (peek() == ']') return true;
    AsciiSet operand;
    std::optional<char32_t> single;
    if (!class_set_operand(operand, single)) return false;
    if (lookahead("&&") || lookahead("--")) {
      const bool intersection = lookahead("&&");
      const std::string_view op = intersection ? "&&" : "--";
      set = operand;
      while (lookahead(op)) {
        pos_ += 2;
        if (intersection && peek() == '&') return fail("invalid set operation in character class");
        if (!class_set_operand(operand, single)) return false;
        if (intersection) {
          set &= operand;
        } else {
          set &= ~operand;
        }
      }
      if (peek() != ']') return fail("mixed set operations in character class");
      return true;
    }
    for (;;) {
      if (single && peek() == '-') {
        ++pos_;
        const char32_t low = *single;
        if (!class_set_operand(operand, single)) return false;
        if (!single) return fail("invalid character class range");
        if (*single < low) return fail("character class range out of order");
        operand = range_set(low, *single);
      }
      set |= operand;
      if (peek() == ']' || at_end()) return true;
      if (lookahead("&&") || lookahead("--")) return fail("mixed set operations in character class");
      if (!class_set_operand(operand, single)) return false;
    }
  }

  // One operand; `single` is set when it is one character (a possible range
  // end).
  bool class_set_operand(AsciiSet& set, std::optional<char32_t>& single) {
    single.reset();
    const int c = peek();
    if (c < 0) return fail("unterminated character class");
    if (c == '[') return character_class(set);
    if (c == '\\') {
      const int next = peek(1);
      if (next == 'd' || next == 'D' || next == 'w' || next == 'W' || next == 's' ||
          next == 'S') {
        pos_ += 2;
        set = class_escape_set(next);
        return true;
      }
      if (next == 'p' || next == 'P') return fail("Unicode property escapes are not supported");
      if (next == 'q') return fail("class strings (\\q{...}) are not supported");
      ++pos_;
      if (next < 0) return fail("\\ at end of regular expression");
      char32_t value;
      if (!character_escape(value, true)) return false;
      single = value;
      set = char_set(value);
      return true;
    }
    if (std::string_view("()[]{}/-|").find(static_cast<char>(c)) != std::string_view::npos) {
      return fail(std::string("'") + static_cast<char>(c) + "' must be escaped in a character class");
    }
    if (c == peek(1) && std::string_view("&!#$%*+,.:;<=>?@^`~").find(static_cast<char>(c)) !=
                            std::string_view::npos) {
      return fail("reserved double punctuator in character class");
    }
    single = next_code_point();
    set = char_set(*single);
    return true;
  }

  std::string_view src_;
  bool ignore_case_;
  int pass_ = 1;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::size_t atoms_ = 0;
  std::size_t captures_seen_ = 0;
  std::size_t capture_count_ = 0;
  std::vector<std::string> names_;  // pass 1: one per capture group, "" if unnamed
  std::vector<bool> closed_;        // pass 2: group index -> closed so far
  bool has_backreference_ = false;
  std::size_t atom_capture_index_ = 0;  // the capture group the last atom was, or 0
  std::vector<EmptyReset> empty_resets_;
  std::string out_;
  std::optional<PatternError> error_;
};

}  // namespace

std::expected<TranslatedRegex, PatternError> translate_regex(std::string_view source,
                                                             bool ignore_case) {
  return Translator(source, ignore_case).run();
}

}  // namespace tavrin::urlpattern
