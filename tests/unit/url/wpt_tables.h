// Loading the shared web-platform-tests case tables, and exact-size input
// copies for the conformance tests.
#pragma once

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavrin::url::testing {

// Reads TAVRIN_WPT_DIR/<name> as JSON; a discarded value when the file is
// missing or malformed (the caller asserts on that).
inline nlohmann::json load_wpt_table(const std::string& name) {
  std::ifstream file(std::string(TAVRIN_WPT_DIR) + "/" + name, std::ios::binary);
  if (!file) return nlohmann::json(nlohmann::json::value_t::discarded);
  std::ostringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
}

// A copy of a string in a heap block of exactly its size, so that a read
// past the end is caught by AddressSanitizer.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view text)
      : size_(text.size()), data_(new char[text.size()]) {
    if (size_ != 0) std::memcpy(data_.get(), text.data(), size_);
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

// A string field of a case, or "" when it is absent or not a string.
inline std::string string_field(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace tavrin::url::testing
