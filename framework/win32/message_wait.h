// Waiting on the event-loop thread for something the loop itself brings
// (a completion the browser runtime posts): the thread's messages are
// fetched and dispatched meanwhile, as the event loop does.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>

#include "framework/core/error.h"

namespace tavrin::win32 {

// Dispatches messages until `done()` holds. Fails when `timeout_ms` pass
// first, or when the loop is asked to quit (the quit request is put back
// for the event loop).
std::expected<void, app::Error> dispatch_messages_until(const std::function<bool()>& done,
                                                        DWORD timeout_ms);

}  // namespace tavrin::win32
