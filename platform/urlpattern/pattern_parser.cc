/*
 * Parses a pattern string into a list of parts in one forward pass over its tokens. Literal
 * characters pile up in a pending buffer, which is encoded and turned into a fixed-text part when
 * a group, a modified text or the end of the pattern is reached. Groups come either bare, with at
 * most one prefix character, or in braces with free text on both sides; both forms end in the same
 * function, which settles type, name and modifier. The first error ends the parse and the parts
 * built so far are dropped.
 */
#include "urlpattern/pattern_parser.h"

#include <optional>

#include "urlpattern/pattern_escaping.h"
#include "urlpattern/tokenizer.h"

namespace tavrin::urlpattern {
namespace {

class PatternParser {
 public:
  PatternParser(const PatternOptions& options, const EncodingCallback& encode)
      : options_(options), encode_(encode), segment_wildcard_(segment_wildcard_regexp(options)) {}

  std::expected<std::vector<Part>, PatternError> run(std::string_view input) {
    auto tokens = tokenize(input, TokenizePolicy::kStrict);
    if (!tokens) return std::unexpected(tokens.error());
    tokens_ = std::move(*tokens);

    while (index_ < tokens_.size()) {
      // A character is taken before it is known whether a group follows, since it may be that
      // group's prefix. With prefix "/", "/a/:b" yields the fixed text "/a" and then group b with
      // prefix "/".
      const Token* char_token = try_consume(TokenType::kChar);
      const Token* name_token = try_consume(TokenType::kName);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard != nullptr) {
        std::string prefix = char_token != nullptr ? char_token->value : std::string();
        // Any other character before a group is ordinary text and must join the buffer before the
        // flush below, to stay ahead of the group.
        if (!prefix.empty() && !is_prefix_code_point(prefix)) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (auto ok = maybe_add_part_from_pending_fixed_value(); !ok) return std::unexpected(ok.error());
        const Token* modifier = try_consume_modifier();
        if (auto ok = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !ok) {
          return std::unexpected(ok.error());
        }
        continue;
      }
      const Token* fixed_token = char_token;
      // Escaped characters are tried only after the group check, so "\/:b" keeps its slash as
      // fixed text and b gets no prefix.
      if (fixed_token == nullptr) fixed_token = try_consume(TokenType::kEscapedChar);
      if (fixed_token != nullptr) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      if (try_consume(TokenType::kOpen) != nullptr) {
        // Inside braces the order is fixed: text, an optional group, text, closing brace. Either
        // text may be empty, and a token that does not fit fails the kClose check.
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::kName);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        if (try_consume(TokenType::kClose) == nullptr) {
          return std::unexpected(PatternError{"unterminated '{' group"});
        }
        const Token* modifier = try_consume_modifier();
        if (auto ok = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier); !ok) {
          return std::unexpected(ok.error());
        }
        continue;
      }
      if (auto ok = maybe_add_part_from_pending_fixed_value(); !ok) return std::unexpected(ok.error());
      // Nothing was consumed in this round, so the current token is either the end or one that
      // cannot start anything, and tokens_[index_] is still in range for the message.
      if (try_consume(TokenType::kEnd) == nullptr) {
        return std::unexpected(PatternError{unexpected_token_reason(tokens_[index_])});
      }
    }
    return std::move(parts_);
  }

 private:
  static std::string unexpected_token_reason(const Token& token) {
    switch (token.type) {
      case TokenType::kClose: return "unmatched '}'";
      case TokenType::kOtherModifier:
      case TokenType::kAsterisk: return "modifier '" + token.value + "' has nothing to apply to";
      case TokenType::kOpen: return "nested '{' groups are not allowed";
      default: return "unexpected '" + token.value + "' in pattern";
    }
  }

  bool is_prefix_code_point(const std::string& text) const {
    return options_.prefix != '\0' && text.size() == 1 && text[0] == options_.prefix;
  }

  // Returned pointers point into tokens_, which must not change once run() has filled it.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }

  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::kOtherModifier)) return token;
    return try_consume(TokenType::kAsterisk);
  }

  // An asterisk is a wildcard or a modifier depending on its place. After a name it is left for
  // try_consume_modifier(), so ":a*" repeats a, while "**" is a wildcard followed by a modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::kRegexp);
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::kAsterisk);
    return token;
  }

  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::kChar);
      if (token == nullptr) token = try_consume(TokenType::kEscapedChar);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }

  // Encodes adjacent literal text as one run rather than character by character. An empty buffer
  // adds no part.
  std::expected<void, PatternError> maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    auto encoded = encode_(pending_fixed_value_);
    if (!encoded) return std::unexpected(encoded.error());
    pending_fixed_value_.clear();
    parts_.push_back(Part{PartType::kFixedText, std::move(*encoded), PartModifier::kNone, "", "", ""});
    return {};
  }

  std::expected<void, PatternError> add_part(const std::string& prefix, const Token* name_token,
                                             const Token* regexp_or_wildcard,
                                             const std::string& suffix, const Token* modifier_token) {
    PartModifier modifier = PartModifier::kNone;
    if (modifier_token != nullptr) {
      if (modifier_token->value == "?") modifier = PartModifier::kOptional;
      else if (modifier_token->value == "*") modifier = PartModifier::kZeroOrMore;
      else if (modifier_token->value == "+") modifier = PartModifier::kOneOrMore;
    }
    // Without a name or expression the suffix is empty, because the first consume_text() in run()
    // has already taken all the text up to the closing brace.
    if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == PartModifier::kNone) {
      // A plain "{text}" group merges with the surrounding fixed text.
      pending_fixed_value_ += prefix;
      return {};
    }
    // The text before this part must enter the list first, as the order of parts is the order of
    // matching.
    if (auto ok = maybe_add_part_from_pending_fixed_value(); !ok) return ok;
    if (name_token == nullptr && regexp_or_wildcard == nullptr) {
      // "{text}?": optional fixed text, kept apart because of its modifier.
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return std::unexpected(encoded.error());
      parts_.push_back(Part{PartType::kFixedText, std::move(*encoded), modifier, "", "", ""});
      return {};
    }

    std::string regexp_value;
    if (regexp_or_wildcard == nullptr) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::kAsterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    // An explicit regexp equal to a wildcard's is that wildcard.
    PartType type = PartType::kRegexp;
    // The value is cleared because the generator rebuilds a wildcard's expression from the
    // options. The comparison is textual: with delimiter "/" only [^\/]+? counts as the segment
    // wildcard.
    if (regexp_value == segment_wildcard_) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }

    std::string name;
    if (name_token != nullptr) {
      name = name_token->value;
    } else {
      // The counter moves only for unnamed groups, so ":a/(\d+)" gives the names "a" and "0".
      name = std::to_string(next_numeric_name_++);
    }
    // Fixed-text parts have an empty name and so never clash with a group.
    for (const Part& part : parts_) {
      if (part.name == name) return std::unexpected(PatternError{"duplicate group name '" + name + "'"});
    }
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                          std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  // Both references must outlive the parser, which parse_pattern_string() ensures by using it
  // within a single call.
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Token> tokens_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

}  // namespace

// Delimiter "/" gives [^\/]+?, the shortest non-empty run without a slash. With no delimiter the
// result is [^]+?, which in ECMAScript accepts any character. Parser and generator both call this,
// so they agree on the text.
std::string segment_wildcard_regexp(const PatternOptions& options) {
  std::string result = "[^";
  if (options.delimiter != '\0') result += escape_regexp_string(std::string(1, options.delimiter));
  result += "]+?";
  return result;
}

std::expected<std::vector<Part>, PatternError> parse_pattern_string(
    std::string_view input, const PatternOptions& options, const EncodingCallback& encode) {
  return PatternParser(options, encode).run(input);
}

}  // namespace tavrin::urlpattern
