#include "standards/urlpattern/tokenizer.h"

#include <optional>
#include <string>

#include "standards/urlpattern/code_points.h"

namespace tavrin::urlpattern {
namespace {

// Positions are byte offsets into the UTF-8 input; the standard's "code point
// length - 1" tests become "the next code point starts at the end".
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::expected<std::vector<Token>, PatternError> run() {
    while (index_ < input_.size()) {
      seek_and_get_next(index_);
      if (code_point_ == '*') {
        add_default_position_and_length(TokenType::kAsterisk);
      } else if (code_point_ == '+' || code_point_ == '?') {
        add_default_position_and_length(TokenType::kOtherModifier);
      } else if (code_point_ == '\\') {
        if (next_index_ == input_.size()) {
          if (!tokenizing_error(next_index_, index_)) return std::unexpected(*error_);
          continue;
        }
        const std::size_t escaped_index = next_index_;
        get_next();
        add_default_length(TokenType::kEscapedChar, next_index_, escaped_index);
      } else if (code_point_ == '{') {
        add_default_position_and_length(TokenType::kOpen);
      } else if (code_point_ == '}') {
        add_default_position_and_length(TokenType::kClose);
      } else if (code_point_ == ':') {
        if (!name()) return std::unexpected(*error_);
      } else if (code_point_ == '(') {
        if (!regexp()) return std::unexpected(*error_);
      } else {
        add_default_position_and_length(TokenType::kChar);
      }
    }
    add_default_length(TokenType::kEnd, index_, index_);
    return std::move(tokens_);
  }

 private:
  bool name() {
    std::size_t name_position = next_index_;
    const std::size_t name_start = name_position;
    while (name_position < input_.size()) {
      seek_and_get_next(name_position);
      if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
      name_position = next_index_;
    }
    if (name_position <= name_start) return tokenizing_error(name_start, index_);
    add_default_length(TokenType::kName, name_position, name_start);
    return true;
  }

  bool regexp() {
    int depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    bool failed = false;
    while (regexp_position < input_.size()) {
      seek_and_get_next(regexp_position);
      // Only ASCII: the regular expression engine sees bytes, not code points.
      if (!is_ascii(code_point_) || (regexp_position == regexp_start && code_point_ == '?')) {
        failed = true;
        break;
      }
      if (code_point_ == '\\') {
        if (next_index_ == input_.size()) {
          failed = true;
          break;
        }
        get_next();
        if (!is_ascii(code_point_)) {
          failed = true;
          break;
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        --depth;
        if (depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        if (next_index_ == input_.size()) {
          failed = true;
          break;
        }
        const std::size_t temporary_position = next_index_;
        get_next();
        // No capturing groups of one's own: they would shift the group numbers.
        if (code_point_ != '?') {
          failed = true;
          break;
        }
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    if (failed || depth != 0 || regexp_position - regexp_start - 1 == 0) {
      return tokenizing_error(regexp_start, index_);
    }
    add_token(TokenType::kRegexp, regexp_position, regexp_start,
              regexp_position - regexp_start - 1);
    return true;
  }

  void get_next() {
    const CodePoint cp = code_point_at(input_, next_index_);
    code_point_ = cp.value;
    next_index_ += cp.length;
  }

  void seek_and_get_next(std::size_t index) {
    next_index_ = index;
    get_next();
  }

  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back({type, index_, input_.substr(value_position, value_length)});
    index_ = next_position;
  }

  void add_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  void add_default_position_and_length(TokenType type) {
    add_default_length(type, next_index_, index_);
  }

  // False (with error_ set) under the strict policy.
  bool tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::kStrict) {
      error_ = PatternError{"invalid pattern syntax at offset " + std::to_string(value_position)};
      return false;
    }
    add_default_length(TokenType::kInvalidChar, next_position, value_position);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::optional<PatternError> error_;
};

}  // namespace

std::expected<std::vector<Token>, PatternError> tokenize(std::string_view input,
                                                         TokenizePolicy policy) {
  if (!is_valid_utf8(input)) return std::unexpected(PatternError{"pattern is not valid UTF-8"});
  return Tokenizer(input, policy).run();
}

}  // namespace tavrin::urlpattern
