// The fake's link to the shell's UI thread: a message-only window made on
// that thread. Work posted here runs later from the thread's own message
// loop, the way the real runtime delivers completions and events; nothing
// runs inside the call that posted it.
#pragma once

#include <windows.h>

#include <functional>

namespace fake_webview2 {

// This library's module handle, pinned in the process.
HINSTANCE fake_module();

// Makes the window on the calling thread (once; later calls do nothing).
// `poll` then runs at once and every 50 ms on that thread.
bool start_ui_queue(std::function<void()> poll);

// Runs `task` on the UI thread after everything posted before it. Any
// thread.
void post_to_ui(std::function<void()> task);

}  // namespace fake_webview2
