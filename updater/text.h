// Building message texts (g++ 12's library has no <format>).
#pragma once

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

}  // namespace tavrin::updater
