#include "standards/url/percent_encoding.h"

#include <array>

#include "standards/url/ascii.h"

namespace tavrin::url {
namespace {

// One bit per percent-encode set for each byte value.
using SetTable = std::array<std::uint8_t, 256>;

constexpr std::uint8_t bit(PercentEncodeSet set) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set));
}

constexpr SetTable make_set_table() {
  SetTable table{};
  auto add = [&table](std::string_view chars, std::uint8_t bits) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bits;
  };
  constexpr std::uint8_t all = 0xFF;
  for (unsigned b = 0; b < 0x20; ++b) table[b] = all;
  for (unsigned b = 0x7F; b < 0x100; ++b) table[b] = all;

  const std::uint8_t fragment = bit(PercentEncodeSet::kFragment);
  const std::uint8_t special_query = bit(PercentEncodeSet::kSpecialQuery);
  // Sets that contain the query set.
  const std::uint8_t from_query =
      bit(PercentEncodeSet::kQuery) | special_query |
      bit(PercentEncodeSet::kPath) | bit(PercentEncodeSet::kUserinfo) |
      bit(PercentEncodeSet::kComponent) | bit(PercentEncodeSet::kFormUrlencoded);
  const std::uint8_t from_path =
      bit(PercentEncodeSet::kPath) | bit(PercentEncodeSet::kUserinfo) |
      bit(PercentEncodeSet::kComponent) | bit(PercentEncodeSet::kFormUrlencoded);
  const std::uint8_t from_userinfo = bit(PercentEncodeSet::kUserinfo) |
                                     bit(PercentEncodeSet::kComponent) |
                                     bit(PercentEncodeSet::kFormUrlencoded);
  const std::uint8_t from_component =
      bit(PercentEncodeSet::kComponent) | bit(PercentEncodeSet::kFormUrlencoded);
  const std::uint8_t form = bit(PercentEncodeSet::kFormUrlencoded);

  add(" \"<>`", fragment);
  add(" \"#<>", from_query);
  add("'", special_query);
  add("?^`{}", from_path);
  add("/:;=@[\\]|", from_userinfo);
  add("$%&+,", from_component);
  add("!'()~", form);
  return table;
}

constexpr SetTable kSetTable = make_set_table();

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
  return (kSetTable[byte] & bit(set)) != 0;
}

void append_percent_encoded(std::string& out, std::string_view input,
                            PercentEncodeSet set, bool space_as_plus) {
  const std::uint8_t mask = bit(set);
  for (char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    if (space_as_plus && byte == ' ') {
      out.push_back('+');
    } else if ((kSetTable[byte] & mask) != 0) {
      const char encoded[3] = {'%', kUpperHex[byte >> 4], kUpperHex[byte & 0xF]};
      out.append(encoded, 3);
    } else {
      out.push_back(c);
    }
  }
}

std::string percent_encode(std::string_view input, PercentEncodeSet set,
                           bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  append_percent_encoded(out, input, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() &&
        detail::is_ascii_hex_digit(input[i + 1]) &&
        detail::is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(detail::hex_value(input[i + 1]) * 16 +
                                      detail::hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace tavrin::url
