// One top-level window with its embedded browser, made from a WindowSpec:
// per-monitor DPI aware, its size and limits in logical pixels, its
// background, title and icon. Event-loop thread only.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>

#include "framework/core/backend.h"
#include "framework/win32/browser.h"
#include "framework/win32/unique_handle.h"

namespace tavrin::win32 {

class MainWindow {
 public:
  // `on_closed` runs when the window is destroyed by the user (not for
  // destroy_quietly()). Fails, leaving no window, when the window or its
  // browser cannot be made.
  // `loop` and `delegate` serve the window's browser and must outlive it.
  static std::expected<std::unique_ptr<MainWindow>, app::Error> create(
      const app::WindowSpec& spec, app::Backend& loop, app::BackendDelegate& delegate,
      std::function<void()> on_closed);

  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void destroy_quietly();
  HWND hwnd() const { return hwnd_; }
  // Null before the window has its browser and after it is destroyed.
  Browser* browser() const { return browser_.get(); }

  // The outer size for an inner size of `width` x `height` logical pixels
  // at `dpi`, for this window's styles.
  SIZE outer_size(double width, double height, UINT dpi) const;

 private:
  explicit MainWindow(const app::WindowConfig& config) : config_(config) {}
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  app::WindowConfig config_;
  HWND hwnd_ = nullptr;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  Unique<HBRUSH, DeleteObject> background_;
  UniqueIcon icon_;
  std::shared_ptr<Browser> browser_;
  std::function<void()> on_closed_;
  bool quiet_ = false;
};

}  // namespace tavrin::win32
