#include "framework/win32/main_window.h"

#include <cmath>

#include "framework/win32/icon_resource.h"
#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::win32 {
namespace {

constexpr wchar_t kClassName[] = L"TavrinWindow";
constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;

std::expected<void, app::Error> register_class(WNDPROC window_proc) {
  static const ATOM atom = [window_proc] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc);
  }();
  if (atom == 0) return std::unexpected(last_error());
  return {};
}

int scaled(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / kDefaultDpi));
}

}  // namespace

SIZE MainWindow::outer_size(double width, double height, UINT dpi) const {
  RECT rect{0, 0, scaled(width, dpi), scaled(height, dpi)};
  AdjustWindowRectExForDpi(&rect, style_, FALSE, ex_style_, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

std::expected<std::unique_ptr<MainWindow>, app::Error> MainWindow::create(
    const app::WindowSpec& spec, app::Backend& loop, app::BackendDelegate& delegate,
    std::function<void()> on_closed) {
  if (auto ok = register_class(window_proc); !ok) return std::unexpected(ok.error());
  std::unique_ptr<MainWindow> window(new MainWindow(spec.config));
  const app::WindowConfig& config = spec.config;

  window->style_ = WS_OVERLAPPEDWINDOW;
  if (!config.resizable) window->style_ &= ~WS_THICKFRAME;
  if (!config.maximizable) window->style_ &= ~WS_MAXIMIZEBOX;
  if (!config.minimizable) window->style_ &= ~WS_MINIMIZEBOX;
  if (!config.decorations) window->style_ = WS_POPUP | WS_THICKFRAME;
  if (config.always_on_top) window->ex_style_ |= WS_EX_TOPMOST;
  if (config.skip_taskbar) window->ex_style_ |= WS_EX_TOOLWINDOW;

  if (config.background_color) {
    const auto& c = *config.background_color;
    window->background_.reset(CreateSolidBrush(RGB(c.red, c.green, c.blue)));
  }

  const int x = config.x ? static_cast<int>(*config.x) : CW_USEDEFAULT;
  const int y = config.y ? static_cast<int>(*config.y) : CW_USEDEFAULT;
  HWND hwnd = CreateWindowExW(window->ex_style_, kClassName, to_wide(config.title).c_str(),
                              window->style_, x, y, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                              nullptr, GetModuleHandleW(nullptr), window.get());
  if (hwnd == nullptr) return std::unexpected(last_error());

  // Sized for the monitor it landed on, now that its DPI is known.
  const SIZE size = window->outer_size(config.width, config.height, GetDpiForWindow(hwnd));
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE;
  SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, flags);

  if (spec.icon) {
    window->icon_.reset(create_icon(*spec.icon));
    if (window->icon_) {
      SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->icon_.get()));
      SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window->icon_.get()));
    }
  }

  auto browser = attach_browser(hwnd, spec, loop, delegate);
  if (!browser) {
    window->destroy_quietly();
    return std::unexpected(browser.error());
  }
  window->browser_ = std::move(*browser);
  RECT client{};
  GetClientRect(hwnd, &client);
  window->browser_->set_bounds(client);

  window->on_closed_ = std::move(on_closed);
  if (config.visible) {
    ShowWindow(hwnd, config.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    if (config.focus) {
      SetForegroundWindow(hwnd);
      // Typing reaches the page from the start, without a click into it.
      window->browser_->move_focus();
    }
  }
  return window;
}

MainWindow::~MainWindow() { destroy_quietly(); }

void MainWindow::destroy_quietly() {
  quiet_ = true;
  if (browser_) browser_->close();
  browser_.reset();
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

LRESULT CALLBACK MainWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<MainWindow*>(create->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(hwnd, message, wparam, lparam);
}

LRESULT MainWindow::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = GetDpiForWindow(hwnd_);
      if (config_.min_width || config_.min_height) {
        const SIZE min = outer_size(config_.min_width.value_or(0), config_.min_height.value_or(0), dpi);
        if (config_.min_width) info->ptMinTrackSize.x = min.cx;
        if (config_.min_height) info->ptMinTrackSize.y = min.cy;
      }
      if (config_.max_width || config_.max_height) {
        const SIZE max = outer_size(config_.max_width.value_or(0), config_.max_height.value_or(0), dpi);
        if (config_.max_width) info->ptMaxTrackSize.x = max.cx;
        if (config_.max_height) info->ptMaxTrackSize.y = max.cy;
      }
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      if (browser_) browser_->parent_moved();
      return 0;
    }
    case WM_SIZE:
      if (browser_) {
        // Minimised, the client area is empty: the web view is hidden and
        // keeps its bounds for the restore.
        if (wparam == SIZE_MINIMIZED) {
          browser_->set_visible(false);
          break;
        }
        browser_->set_visible(true);
        RECT client{};
        GetClientRect(hwnd_, &client);
        browser_->set_bounds(client);
      }
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (browser_) browser_->parent_moved();
      break;
    case WM_SETFOCUS:
      if (browser_) browser_->move_focus();
      break;
    case WM_ACTIVATE:
      // The default would give the focus to this window, away from the web
      // view; a minimised window takes none.
      if (browser_ && LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0) {
        browser_->move_focus();
        return 0;
      }
      break;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(hwnd_, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client,
               background_ ? background_.get() : GetSysColorBrush(COLOR_WINDOW));
      return 1;
    }
    case WM_DESTROY:
      // The runtime wants its controller closed while the parent window
      // still exists.
      if (browser_) browser_->close();
      browser_.reset();
      if (!quiet_ && on_closed_) on_closed_();
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace tavrin::win32
