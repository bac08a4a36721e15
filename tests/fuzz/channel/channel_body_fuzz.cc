// Feeds arbitrary bytes to the command channel's reading of a call body, as
// a page can send it. The bounds hold before any parse: a body refused by
// them is refused the same way by the full read, and every other refusal
// is the malformed-message one. (A command read ahead of the arguments may
// differ from the full read's when "cmd" is given twice; the bridge asks
// the policy again for the one it dispatches.)
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/core/channel_message.h"

using namespace tavrin::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto bounds = check_call_bounds(body);
  (void)peek_call_command(body);
  const auto call = read_call_body(body);
  if (!bounds) {
    if (call || call.error() != bounds.error()) __builtin_trap();
    return 0;
  }
  if (!call && call.error() != kMalformedMessage) __builtin_trap();
  return 0;
}
