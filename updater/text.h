// Building message texts (g++ 12's library has no <format>).
#pragma once

#include <algorithm>
#include <cctype>
#include <concepts>
#include <string>
#include <string_view>

namespace tavrin::updater {

namespace text_detail {
inline void append(std::string& out, std::string_view piece) { out += piece; }
inline void append(std::string& out, char c) { out += c; }
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void append(std::string& out, T number) {
  out += std::to_string(number);
}
}  // namespace text_detail

// cat("line ", 3, " column ", 7) → "line 3 column 7".
template <class... Pieces>
std::string cat(const Pieces&... pieces) {
  std::string out;
  (text_detail::append(out, pieces), ...);
  return out;
}

// ASCII letters compared without regard to case (header names, schemes).
inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// "1 MiB", "64 KiB", "1 GiB", "1000 bytes".
inline std::string byte_size_text(std::size_t bytes) {
  if (bytes != 0 && bytes % (std::size_t{1} << 30) == 0) return cat(bytes >> 30, " GiB");
  if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) return cat(bytes >> 20, " MiB");
  if (bytes != 0 && bytes % (std::size_t{1} << 10) == 0) return cat(bytes >> 10, " KiB");
  return cat(bytes, " bytes");
}

}  // namespace tavrin::updater
