#include "standards/urlpattern/pattern_parser.h"

#include <algorithm>
#include <optional>

#include "standards/urlpattern/pattern_generation.h"
#include "standards/urlpattern/tokenizer.h"

namespace tavrin::urlpattern {
namespace {

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const ParseOptions& options, EncodingCallback encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

  std::expected<std::vector<Part>, PatternError> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::kChar);
      const Token* name_token = try_consume(TokenType::kName);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix;
        if (char_token) prefix = char_token->value;
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (!maybe_add_part_from_pending_fixed_value()) return std::unexpected(*error_);
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, "", modifier)) {
          return std::unexpected(*error_);
        }
        continue;
      }
      const Token* fixed_token = char_token;
      if (!fixed_token) fixed_token = try_consume(TokenType::kEscapedChar);
      if (fixed_token) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      if (try_consume(TokenType::kOpen)) {
        const std::string prefix = consume_text();
        name_token = try_consume(TokenType::kName);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        const std::string suffix = consume_text();
        if (!consume_required(TokenType::kClose)) return std::unexpected(*error_);
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier)) {
          return std::unexpected(*error_);
        }
        continue;
      }
      if (!maybe_add_part_from_pending_fixed_value()) return std::unexpected(*error_);
      if (!consume_required(TokenType::kEnd)) return std::unexpected(*error_);
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }

  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::kOtherModifier);
    return token ? token : try_consume(TokenType::kAsterisk);
  }

  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::kRegexp);
    if (!name_token && !token) token = try_consume(TokenType::kAsterisk);
    return token;
  }

  bool consume_required(TokenType type) {
    if (try_consume(type)) return true;
    const std::size_t offset = index_ < tokens_.size() ? tokens_[index_].index : 0;
    return fail("unexpected token at offset " + std::to_string(offset));
  }

  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* token = try_consume(TokenType::kChar);
      if (!token) token = try_consume(TokenType::kEscapedChar);
      if (!token) break;
      result += token->value;
    }
    return result;
  }

  std::optional<std::string> encode(std::string_view text) {
    auto encoded = encode_(text);
    if (!encoded) {
      error_ = std::move(encoded.error());
      return std::nullopt;
    }
    return std::move(*encoded);
  }

  bool maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return true;
    auto encoded = encode(pending_fixed_value_);
    if (!encoded) return false;
    pending_fixed_value_.clear();
    parts_.push_back(Part{PartType::kFixedText, std::move(*encoded), PartModifier::kNone, "", "", ""});
    return true;
  }

  bool add_part(const std::string& prefix, const Token* name_token,
                const Token* regexp_or_wildcard, const std::string& suffix,
                const Token* modifier_token) {
    PartModifier modifier = PartModifier::kNone;
    if (modifier_token) {
      if (modifier_token->value == "?") {
        modifier = PartModifier::kOptional;
      } else if (modifier_token->value == "*") {
        modifier = PartModifier::kZeroOrMore;
      } else {
        modifier = PartModifier::kOneOrMore;
      }
    }
    if (!name_token && !regexp_or_wildcard && modifier == PartModifier::kNone) {
      pending_fixed_value_ += prefix;
      return true;
    }
    if (!maybe_add_part_from_pending_fixed_value()) return false;
    if (!name_token && !regexp_or_wildcard) {
      // A group of plain text with a modifier, such as "{abc}?". Its suffix
      // is empty: consume_text took all the text already.
      if (prefix.empty()) return true;
      auto encoded = encode(prefix);
      if (!encoded) return false;
      parts_.push_back(Part{PartType::kFixedText, std::move(*encoded), modifier, "", "", ""});
      return true;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard->type == TokenType::kAsterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    PartType type = PartType::kRegexp;
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    if (std::any_of(parts_.begin(), parts_.end(), [&](const Part& p) { return p.name == name; })) {
      return fail("duplicate group name '" + name + "'");
    }
    auto encoded_prefix = encode(prefix);
    if (!encoded_prefix) return false;
    auto encoded_suffix = encode(suffix);
    if (!encoded_suffix) return false;
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                          std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return true;
  }

  bool fail(std::string reason) {
    error_ = PatternError{std::move(reason)};
    return false;
  }

  std::vector<Token> tokens_;
  const ParseOptions& options_;
  EncodingCallback encode_;
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
  std::optional<PatternError> error_;
};

}  // namespace

ParseOptions default_options() { return {}; }
ParseOptions hostname_options() { return {".", "", false}; }
ParseOptions pathname_options() { return {"/", "/", false}; }

std::expected<std::vector<Part>, PatternError> parse_pattern_string(std::string_view input,
                                                                    const ParseOptions& options,
                                                                    EncodingCallback encode) {
  auto tokens = tokenize(input, TokenizePolicy::kStrict);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return PatternParser(std::move(*tokens), options, encode).run();
}

}  // namespace tavrin::urlpattern
