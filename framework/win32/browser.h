// The embedded browser of one window (WebView2), behind the only interface
// the window needs. Event-loop thread only.
#pragma once

#include <windows.h>

#include <expected>
#include <memory>

#include "framework/core/backend.h"
#include "framework/core/error.h"

struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

namespace tavrin::win32 {

class Browser {
 public:
  virtual ~Browser() = default;
  // Fills `bounds` of the host window's client area.
  virtual void set_bounds(const RECT& bounds) = 0;
  // Gives the web view the keyboard focus, as a click into it would: the
  // runtime's window takes it from nothing else.
  virtual void move_focus() = 0;
  // The host window moved on the screen: what the runtime places by screen
  // position (select lists, date pickers, autofill) follows it.
  virtual void parent_moved() = 0;
  // Shows or hides the web view (hidden while the host is minimised: the
  // runtime's child window gets no messages then). Bounds are kept.
  virtual void set_visible(bool visible) = 0;
  // Closes the web view now, while the host window still exists; nothing
  // of it is used afterwards. Later calls do nothing.
  virtual void close() = 0;
  // The runtime's objects behind this browser, borrowed (no reference is
  // added), for a program that checks the binding against the runtime
  // installed; null while there are none.
  virtual ICoreWebView2Controller* controller() const = 0;
  virtual ICoreWebView2Environment* environment() const = 0;
};

// Puts a browser into `host` showing spec.start_url, with the command
// channel's script and then spec.scripts run in every top-level document
// (none in child frames), page calls going to `delegate`. The runtime makes the browser asynchronously:
// this dispatches the thread's messages until it is made, its scripts are
// in place and the start page is asked for, so that it fails with the
// reason when the runtime is missing, cannot be bound or gives up; the
// window is then not created. When the runtime's browser process ends
// later, the browser makes a new web view by itself (the same scripts and
// start page), holding a reference of its own while it does; close() ends
// that too. `loop` and `delegate` must outlive the browser.
std::expected<std::shared_ptr<Browser>, app::Error> attach_browser(HWND host,
                                                                   const app::WindowSpec& spec,
                                                                   app::Backend& loop,
                                                                   app::BackendDelegate& delegate);

}  // namespace tavrin::win32
