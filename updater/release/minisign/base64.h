// Strict standard base64 decoding: the RFC 4648 alphabet ("A-Z a-z 0-9 + /"),
// "=" padding required, no whitespace or line breaks. Thread-safe, pure.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "updater/release/minisign/error.h"

namespace tavrin::minisign {

// Decodes `text`, or fails with the first of these checks that fails:
//  1. Bytes, left to right: a byte outside the alphabet, or a "=" that is
//     not part of the trailing run of "=" (so "QQ=A" fails at the "="):
//       "Invalid symbol {byte as decimal}, offset {offset}."
//  2. The whole length is 1 more than a multiple of 4 (no encoding has it):
//       "Invalid input length: {length}"
//  3. The trailing "=" are not exactly as many as complete the length to a
//     multiple of 4: missing ("QQ"), too few ("QQ="), too many ("QUJD=="
//     or "Q==="):
//       "Invalid padding"
//  4. The last symbol before the padding has bits set that encode nothing
//     ("QR==" instead of "QQ=="), so two texts would decode alike:
//       "Invalid last symbol {byte as decimal}, offset {offset}."
// The empty text decodes to no bytes.
std::expected<std::vector<std::uint8_t>, Error> decode_base64(std::string_view text);

}  // namespace tavrin::minisign
