// Code point access to UTF-8 text for the pattern tokenizer and the
// regular expression translator. Internal to tavrin_urlpattern.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::urlpattern {

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes it takes in the UTF-8 text
};

// Whether `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// The code point starting at byte `offset` of well-formed UTF-8 `text`;
// `offset` must be below text.size() and on a code point boundary.
CodePoint code_point_at(std::string_view text, std::size_t offset);

void append_utf8(std::string& out, char32_t code_point);

constexpr bool is_ascii(char32_t c) { return c < 0x80; }
constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr char32_t to_ascii_lower(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// The standard's "valid name code point": ID_Start, "$" or "_" first;
// ID_Continue, "$", ZWNJ or ZWJ after that.
bool is_valid_name_code_point(char32_t code_point, bool first);

}  // namespace tavrin::urlpattern
