// The URL Pattern Standard's tokenizer. Internal to tavrin_urlpattern.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "standards/urlpattern/pattern_types.h"

namespace tavrin::urlpattern {

enum class TokenType {
  kOpen,           // "{"
  kClose,          // "}"
  kRegexp,         // "(...)"; value is the text between the parentheses
  kName,           // ":name"; value is the name
  kChar,           // any other code point
  kEscapedChar,    // "\x"; value is x
  kOtherModifier,  // "?" or "+"
  kAsterisk,       // "*"
  kEnd,            // after the last code point
  kInvalidChar,    // what a lenient tokenizer makes of a malformed token
};

struct Token {
  TokenType type;
  std::size_t index;       // byte offset of the token in the input
  std::string_view value;  // a view into the tokenized input
};

enum class TokenizePolicy {
  kStrict,   // malformed input is an error
  kLenient,  // malformed input becomes kInvalidChar tokens
};

// Tokenizes `input`, which the tokens view into (keep it alive). The list
// ends with one kEnd token. Fails on input that is not UTF-8, and with the
// strict policy on malformed names and regular expressions.
std::expected<std::vector<Token>, PatternError> tokenize(std::string_view input,
                                                         TokenizePolicy policy);

}  // namespace tavrin::urlpattern
