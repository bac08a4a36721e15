// Splits a pattern string into tokens. Pure functions, thread-safe.
//
// Token indices and values are byte offsets and byte substrings of the
// UTF-8 input; a token never splits a code point.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "urlpattern/pattern_error.h"

namespace tavrin::urlpattern {

enum class TokenType {
  kOpen,            // {
  kClose,           // }
  kRegexp,          // (regexp), value without the parentheses
  kName,            // :name, value without the colon
  kChar,            // a code point with no special meaning
  kEscapedChar,     // \x, value without the backslash
  kOtherModifier,   // ? or +
  kAsterisk,        // *
  kEnd,             // end of input
  kInvalidChar,     // lenient policy only: something the strict policy rejects
};

struct Token {
  TokenType type = TokenType::kInvalidChar;
  std::size_t index = 0;
  std::string value;

  bool operator==(const Token&) const = default;
};

// kStrict fails on the first malformed construct; kLenient turns it into
// kInvalidChar tokens (the constructor-string parser needs to see past them).
enum class TokenizePolicy { kStrict, kLenient };

std::expected<std::vector<Token>, PatternError> tokenize(std::string_view input,
                                                         TokenizePolicy policy);

}  // namespace tavrin::urlpattern
