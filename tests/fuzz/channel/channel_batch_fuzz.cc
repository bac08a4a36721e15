// Feeds arbitrary bytes to the host's reading of a batched channel message,
// as a page's channel end could send it: the lines as the host splits them,
// each read as a channel message and, for a call, as a call body; and any
// text as a refusal in a batch answer, which must stay valid JSON with the
// text in it (repaired when it is not UTF-8).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/core/channel_batch.h"
#include "framework/core/channel_message.h"

using namespace tavrin::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto key = *ChannelKey::from_text(std::string(64, 'a'));

  std::size_t total = 0;
  const auto lines = split_batch(text);
  for (auto line : lines) {
    if (line.find('\n') != std::string_view::npos) __builtin_trap();
    total += line.size();
    auto message = read_channel_message(line, key);
    if (!message) continue;
    if (message->kind == ChannelMessage::Kind::kCall) (void)read_call_body(message->body);
    if (message->kind == ChannelMessage::Kind::kWait) (void)read_wait_number(message->body);
  }
  if (total + lines.size() - 1 != size) __builtin_trap();

  BatchAnswer batch;
  batch.answered("0" + std::string(text));
  batch.deferred(size + 1);
  batch.answered("1null");
  const std::string answer = batch.text();
  const auto semicolon = answer.find(';');
  if (semicolon == std::string::npos) __builtin_trap();
  auto elements = nlohmann::json::parse(answer.substr(semicolon + 1), nullptr, false);
  if (elements.is_discarded() || elements.size() != 3 || !elements[0][1].is_string() ||
      elements[1] != nlohmann::json::array({2}) || elements[2] != nlohmann::json::array({1, nullptr})) {
    __builtin_trap();
  }
  // The refusal comes back as the text itself, repaired where it is not UTF-8.
  const auto repaired = nlohmann::json::parse(
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
      nullptr, false);
  if (elements[0][1] != repaired) __builtin_trap();
  return 0;
}
