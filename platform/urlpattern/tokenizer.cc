/*
 * Cuts a pattern string into tokens in one left-to-right pass. run() reads the code point at
 * index_ and either emits a token at once or hands over to tokenize_name() or tokenize_regexp(),
 * which scan ahead with next_index_. Tokens are appended in add_token(), the one place that moves
 * index_, so a scan that fails still has index_ at the start of its construct. error() then either
 * ends the run or emits an invalid token and lets the pass go on.
 */
#include "urlpattern/tokenizer.h"

#include <optional>

#include "urlpattern/identifier_chars.h"
#include "urlpattern/utf8.h"

namespace tavrin::urlpattern {
namespace {

// Good for one run() only, which moves tokens_ out. input_ is a view, so its bytes must outlive
// the object.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy)
      : input_(input), policy_(policy) {}

  std::expected<std::vector<Token>, PatternError> run() {
    while (index_ < input_.size()) {
      // Seeking from index_ discards whatever position and code point an earlier lookahead left
      // behind.
      seek_and_get_next_code_point(index_);
      if (code_point_ == U'*') {
        add_token_with_default_position_and_length(TokenType::kAsterisk);
        continue;
      }
      if (code_point_ == U'+' || code_point_ == U'?') {
        add_token_with_default_position_and_length(TokenType::kOtherModifier);
        continue;
      }
      if (code_point_ == U'\\') {
        // There is no code point left to read, and decoding at the end of the input would go out
        // of bounds.
        if (next_index_ == input_.size()) {
          if (!error("pattern ends with a lone backslash", next_index_, index_)) break;
          continue;
        }
        // For "\:" at index 0, escaped_index is 1 and next_index_ becomes 2, so the value is ":"
        // while the token's index stays 0.
        const std::size_t escaped_index = next_index_;
        get_next_code_point();
        add_token_with_default_length(TokenType::kEscapedChar, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == U'{') {
        add_token_with_default_position_and_length(TokenType::kOpen);
        continue;
      }
      if (code_point_ == U'}') {
        add_token_with_default_position_and_length(TokenType::kClose);
        continue;
      }
      if (code_point_ == U':') {
        if (!tokenize_name()) break;
        continue;
      }
      if (code_point_ == U'(') {
        if (!tokenize_regexp()) break;
        continue;
      }
      add_token_with_default_position_and_length(TokenType::kChar);
    }
    // The loop is left early only after error() has set failure_.
    if (failure_) return std::unexpected(*failure_);
    add_token_with_default_length(TokenType::kEnd, index_, index_);
    return std::move(tokens_);
  }

 private:
  // Returns false when tokenizing must stop (strict policy error).
  bool tokenize_name() {
    // For ":id/" at index 0, name_start is 1 and the scan stops at "/" with name_position 3,
    // giving the value "id". name_position moves only past accepted code points, so run() reads
    // the "/" again as a token of its own.
    std::size_t name_position = next_index_;
    const std::size_t name_start = name_position;
    while (name_position < input_.size()) {
      seek_and_get_next_code_point(name_position);
      const bool first = name_position == name_start;
      if (!is_valid_name_code_point(code_point_, first)) break;
      name_position = next_index_;
    }
    // No code point was accepted, as in ":/". Under the lenient policy the ":" alone becomes an
    // invalid token.
    if (name_position <= name_start) {
      return error("a ':' must be followed by a group name", name_start, index_);
    }
    add_token_with_default_length(TokenType::kName, name_position, name_start);
    return true;
  }

  // Finds the closing parenthesis by counting depth and emits the text between the outer pair.
  // Like tokenize_name(), it returns false when tokenizing must stop. After a problem under the
  // lenient policy, only the "(" becomes an invalid token and run() resumes right behind it.
  bool tokenize_regexp() {
    int depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    const char* problem = nullptr;
    while (regexp_position < input_.size()) {
      seek_and_get_next_code_point(regexp_position);
      if (code_point_ > 0x7F) {
        problem = "a regexp group may contain only ASCII characters";
        break;
      }
      if (regexp_position == regexp_start && code_point_ == U'?') {
        problem = "a regexp group must not start with '?'";
        break;
      }
      if (code_point_ == U'\\') {
        if (regexp_position == input_.size() - 1) {
          problem = "a regexp group ends with a lone backslash";
          break;
        }
        // The escaped character is stepped over here, so "\(" and "\)" leave depth unchanged.
        get_next_code_point();
        if (code_point_ > 0x7F) {
          problem = "a regexp group may contain only ASCII characters";
          break;
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == U')') {
        --depth;
        if (depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == U'(') {
        ++depth;
        if (regexp_position == input_.size() - 1) {
          problem = "unbalanced parentheses in a regexp group";
          break;
        }
        // Peeks at the code point after "(" and then restores next_index_, so the "?" is still
        // scanned in the next round. What follows the "?" is not examined here.
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        if (code_point_ != U'?') {
          problem = "nested capturing groups are not allowed in a regexp group";
          break;
        }
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    if (problem != nullptr) return error(problem, regexp_start, index_);
    // The input ran out before depth returned to 0, as in "(ab".
    if (depth != 0) {
      return error("unbalanced parentheses in a regexp group", regexp_start, index_);
    }
    // The 1 is the closing parenthesis: "(a|b)" at index 0 has regexp_start 1 and regexp_position
    // 5, so the length is 3.
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) return error("empty regexp group", regexp_start, index_);
    add_token(TokenType::kRegexp, regexp_position, regexp_start, regexp_length);
    return true;
  }

  // Requires next_index_ < input_.size(). Malformed bytes decode as U+FFFD with length 1, so each
  // call advances.
  void get_next_code_point() {
    const DecodedCodePoint cp = decode_utf8(input_, next_index_);
    code_point_ = cp.value;
    next_index_ += cp.length;
  }

  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }

  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    // The token records the old index_, where its construct begins, so the push must come before
    // the update.
    tokens_.push_back(Token{type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }

  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }

  // Strict: records the failure and returns false. Lenient: emits an
  // invalid-char token and returns true.
  bool error(const char* reason, std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::kStrict) {
      failure_ = PatternError{reason};
      return false;
    }
    add_token_with_default_length(TokenType::kInvalidChar, next_position, value_position);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::optional<PatternError> failure_;
};

}  // namespace

std::expected<std::vector<Token>, PatternError> tokenize(std::string_view input,
                                                         TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace tavrin::urlpattern
