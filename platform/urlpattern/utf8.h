// Minimal UTF-8 decoding for the pattern tokenizer. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::urlpattern {

struct DecodedCodePoint {
  char32_t value = 0;
  std::size_t length = 0;  // bytes consumed, at least 1 when input is non-empty
  bool valid = false;      // false for malformed or overlong sequences
};

// Decodes the code point starting at `offset`. A malformed sequence yields
// U+FFFD with length 1, so a caller can always make progress.
DecodedCodePoint decode_utf8(std::string_view text, std::size_t offset);

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace tavrin::urlpattern
