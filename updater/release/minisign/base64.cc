#include "updater/release/minisign/base64.h"

#include <array>
#include <string>

namespace tavrin::minisign {
namespace {

constexpr std::int8_t kNotInAlphabet = -1;

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(kNotInAlphabet);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr std::array<std::int8_t, 256> kValue = make_table();

std::unexpected<Error> symbol_error(const char* what, unsigned char byte, std::size_t offset) {
  return std::unexpected(Error{std::string(what) + " " + std::to_string(byte) + ", offset " +
                               std::to_string(offset) + "."});
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> decode_base64(std::string_view text) {
  std::size_t data_len = text.size();
  while (data_len > 0 && text[data_len - 1] == '=') --data_len;

  for (std::size_t i = 0; i < data_len; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (kValue[byte] == kNotInAlphabet) return symbol_error("Invalid symbol", byte, i);
  }
  if (text.size() % 4 == 1) {
    return std::unexpected(Error{"Invalid input length: " + std::to_string(text.size())});
  }
  const std::size_t tail = data_len % 4;  // symbols in the last, partial group
  const std::size_t padding = text.size() - data_len;
  if (tail == 1 || padding != (4 - tail) % 4) return std::unexpected(Error{"Invalid padding"});
  if (tail != 0) {
    // 2 symbols carry 1 byte (4 bits spare), 3 symbols carry 2 (2 spare).
    const unsigned spare_mask = tail == 2 ? 0x0f : 0x03;
    const auto last = static_cast<unsigned char>(text[data_len - 1]);
    if (static_cast<unsigned>(kValue[last]) & spare_mask) {
      return symbol_error("Invalid last symbol", last, data_len - 1);
    }
  }

  std::vector<std::uint8_t> out;
  out.reserve(data_len / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < data_len; ++i) {
    bits = (bits << 6) | static_cast<std::uint32_t>(kValue[static_cast<unsigned char>(text[i])]);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  return out;
}

}  // namespace tavrin::minisign
