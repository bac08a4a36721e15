#include "framework/core/channel_batch.h"

#include <nlohmann/json.hpp>

namespace tavrin::app {

std::vector<std::string_view> split_batch(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

std::optional<std::uint64_t> read_wait_number(std::string_view body) {
  if (body.empty() || body.size() > 15 || body[0] == '0') return std::nullopt;
  std::uint64_t number = 0;
  for (char c : body) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

void BatchAnswer::answered(std::string_view answer) {
  if (lines_++) elements_ += ',';
  if (!answer.empty() && answer[0] == '1') {
    // Already JSON text (encode_answer makes it).
    elements_ += "[1,";
    elements_ += answer.substr(1);
    elements_ += ']';
    return;
  }
  // A refusal's text may hold anything, invalid UTF-8 too: it travels as a
  // JSON string, repaired rather than refused.
  std::string_view text = answer.empty() ? answer : answer.substr(1);
  elements_ += "[0,";
  elements_ += nlohmann::json(std::string(text)).dump(-1, ' ', false,
                                                      nlohmann::json::error_handler_t::replace);
  elements_ += ']';
}

void BatchAnswer::deferred(std::uint64_t number) {
  if (!deferred_.empty()) deferred_ += ',';
  deferred_ += std::to_string(lines_) + ":" + std::to_string(number);
  if (lines_++) elements_ += ',';
  elements_ += "[2]";
}

std::string BatchAnswer::text() const {
  std::string text;
  text.reserve(deferred_.size() + elements_.size() + 3);
  if (!deferred_.empty()) text += deferred_ + ";";
  text += '[';
  text += elements_;
  text += ']';
  return text;
}

}  // namespace tavrin::app
