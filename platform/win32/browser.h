// The embedded browser of one window, behind the only interface the window
// needs. The binding to the system's runtime lives in browser.cc.
#pragma once

#include <windows.h>

#include <expected>
#include <memory>

#include "app/backend.h"
#include "app/error.h"

namespace tavrin::win32 {

class Browser {
 public:
  virtual ~Browser() = default;
  // Fills `bounds` of the host window's client area.
  virtual void set_bounds(const RECT& bounds) = 0;
};

// Puts a browser into `host` showing spec.start_url with spec.scripts
// added to every page. Fails with the reason when the system's runtime is
// missing or cannot be bound; the window is then not created.
std::expected<std::unique_ptr<Browser>, app::Error> attach_browser(HWND host,
                                                                   const app::WindowSpec& spec);

}  // namespace tavrin::win32
