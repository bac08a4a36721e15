// Percent-encoding and -decoding after the WHATWG URL Standard.
//
// Pure functions, safe to call from any thread. Inputs are UTF-8 byte
// strings; every byte at or above 0x80 belongs to every percent-encode set,
// so UTF-8 percent-encoding a code point is the same as percent-encoding
// each of its bytes. Ill-formed UTF-8 is encoded byte by byte as it stands.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "standards/url/url.h"

namespace tavrin::url {

// The standard's percent-encode sets. kFragment and kQuery extend
// kC0Control; kSpecialQuery extends kQuery; each of kPath, kUserinfo,
// kComponent and kFormUrlencoded extends the one before it, kPath extending
// kQuery.
enum class PercentEncodeSet : std::uint8_t {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
  kFormUrlencoded,  // application/x-www-form-urlencoded
};

// Whether `byte` (one byte of UTF-8) is in `set`.
bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// UTF-8 percent-encodes `input` with `set` and appends the result to `out`.
// With `space_as_plus`, U+0020 becomes "+" instead (form encoding).
void append_percent_encoded(std::string& out, std::string_view input,
                            PercentEncodeSet set, bool space_as_plus = false);
std::string percent_encode(std::string_view input, PercentEncodeSet set,
                           bool space_as_plus = false);

// Percent-decodes `input`: each "%" followed by two hex digits becomes that
// byte; everything else is copied. The result may be ill-formed UTF-8.
std::string percent_decode(std::string_view input);

// "Percent-encode after encoding": encodes `input` with the encoding named
// by `encoding_label` (an Encoding Standard label such as "utf-8",
// "shift_jis" or "windows-1252"), then percent-encodes each output byte in
// `set`. A code point the encoding cannot represent becomes
// "%26%23<decimal>%3B" ("&#<decimal>;"). Fails for a label that names no
// supported encoding.
std::expected<std::string, ParseError> percent_encode_after_encoding(
    std::string_view encoding_label, std::string_view input,
    PercentEncodeSet set, bool space_as_plus = false);

}  // namespace tavrin::url
