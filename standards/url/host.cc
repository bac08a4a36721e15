// The host parser: domains (through domain to ASCII), IPv4 in all its legacy
// number forms, IPv6, and opaque hosts of non-special URLs.
#include <array>
#include <cstdint>
#include <optional>

#include "standards/url/ascii.h"
#include "standards/url/idna.h"
#include "standards/url/percent_encoding.h"
#include "standards/url/url.h"

namespace tavrin::url {
namespace {

using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

std::unexpected<ParseError> fail(const char* reason) {
  return std::unexpected(ParseError{reason});
}

// --- IPv4 -------------------------------------------------------------------

// Anything at or above this is out of range for every IPv4 part; larger
// values are clamped to it so that long digit strings cannot overflow.
constexpr std::uint64_t kIpv4Overflow = std::uint64_t{1} << 32;

// The IPv4 number parser: decimal, "0x" hex or "0" octal. nullopt for
// failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = detail::hex_value(c);
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kIpv4Overflow) value = kIpv4Overflow;
  }
  return value;
}

// The last dot-separated part, ignoring one trailing empty part.
std::optional<std::string_view> last_ipv4_part(std::string_view input) {
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
    if (input.empty()) return std::nullopt;  // "." has no number part
  }
  const std::size_t dot = input.rfind('.');
  return dot == std::string_view::npos ? input : input.substr(dot + 1);
}

// The "ends in a number" checker.
bool ends_in_a_number(std::string_view input) {
  if (input.empty()) return false;
  const std::optional<std::string_view> last = last_ipv4_part(input);
  if (!last) return false;
  if (!last->empty()) {
    bool all_digits = true;
    for (char c : *last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(*last).has_value();
}

std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view input) {
  // Strictly split on "."; one trailing empty part is dropped.
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part = input.substr(
        start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == numbers.size()) return fail("invalid IPv4 address");
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return fail("invalid IPv4 address");
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  }
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return fail("invalid IPv4 address");
  }
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  out.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    detail::append_decimal(out, (address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// --- IPv6 -------------------------------------------------------------------

using Ipv6Address = std::array<std::uint16_t, 8>;

std::expected<Ipv6Address, ParseError> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto eof = [&] { return pointer >= input.size(); };

  if (input.starts_with(':')) {
    if (!input.starts_with("::")) return fail("invalid IPv6 address");
    pointer += 2;
    compress = ++piece_index;
  }
  while (!eof()) {
    if (piece_index == 8) return fail("invalid IPv6 address");
    if (input[pointer] == ':') {
      if (compress) return fail("invalid IPv6 address");
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof() && is_ascii_hex_digit(input[pointer])) {
      value = value * 0x10 + detail::hex_value(input[pointer]);
      ++pointer;
      ++length;
    }
    if (!eof() && input[pointer] == '.') {
      if (length == 0) return fail("invalid IPv6 address");
      pointer -= length;
      if (piece_index > 6) return fail("invalid IPv6 address");
      int numbers_seen = 0;
      while (!eof()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[pointer] == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return fail("invalid IPv6 address");
          }
        }
        if (eof() || !is_ascii_digit(input[pointer])) return fail("invalid IPv6 address");
        while (!eof() && is_ascii_digit(input[pointer])) {
          const unsigned number = static_cast<unsigned>(input[pointer] - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail("invalid IPv6 address");
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail("invalid IPv6 address");
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail("invalid IPv6 address");
      break;
    }
    if (!eof() && input[pointer] == ':') {
      ++pointer;
      if (eof()) return fail("invalid IPv6 address");
    } else if (!eof()) {
      return fail("invalid IPv6 address");
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail("invalid IPv6 address");
  }
  return address;
}

// Compressed form with brackets: the first longest run of two or more zero
// pieces becomes "::".
std::string serialize_ipv6(const Ipv6Address& address) {
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// --- Opaque hosts -----------------------------------------------------------

std::expected<Host, ParseError> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (detail::is_forbidden_host_code_point(c)) return fail("forbidden code point in host");
  }
  if (input.empty()) return Host{};
  return Host{HostKind::kOpaque, percent_encode(input, PercentEncodeSet::kC0Control)};
}

}  // namespace

std::expected<Host, ParseError> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("unclosed IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(std::move(address.error()));
    return Host{HostKind::kIpv6, serialize_ipv6(*address)};
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return fail("empty host");

  auto ascii = input.find('%') == std::string_view::npos
                   ? detail::domain_to_ascii(input)
                   : detail::domain_to_ascii(percent_decode(input));
  if (!ascii) return std::unexpected(std::move(ascii.error()));
  if (ends_in_a_number(*ascii)) {
    auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::unexpected(std::move(ipv4.error()));
    return Host{HostKind::kIpv4, serialize_ipv4(*ipv4)};
  }
  return Host{HostKind::kDomain, std::move(*ascii)};
}

}  // namespace tavrin::url
