// The event loop's message hook: offered every message the loop fetches,
// before it is translated and dispatched. A browser binding uses it for
// the keys its runtime must see first.
#pragma once

#include <windows.h>

#include <functional>

namespace tavrin::win32 {

// Answers true when it consumed the message.
using MessageHook = std::function<bool(MSG&)>;

// Event-loop thread only; an empty hook removes it.
void set_message_hook(MessageHook hook);

}  // namespace tavrin::win32
