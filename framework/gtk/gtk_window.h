// One top-level GTK window holding a WebKitGTK web view, made from a
// WindowSpec. Event-loop thread only.
#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "framework/core/backend.h"
#include "framework/gtk/command_channel.h"
#include "framework/gtk/page_recovery.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace tavrin::gtk {

class ShellWindow {
 public:
  // `on_closed` runs when the user closes the window (not for
  // destroy_quietly()). Page calls go to `delegate`, which must outlive the
  // window.
  static std::expected<std::unique_ptr<ShellWindow>, app::Error> create(
      const app::WindowSpec& spec, app::BackendDelegate& delegate,
      std::function<void()> on_closed);

  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // Destroys the window without reporting it as closed by the user.
  void destroy_quietly();

  WebKitWebView* web_view() const { return web_view_; }

 private:
  ShellWindow() = default;

  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::function<void()> on_closed_;
  bool quiet_ = false;
  // Keeps its own references to the web view and its content manager.
  std::unique_ptr<CommandChannel> channel_;
  std::unique_ptr<PageRecovery> recovery_;
};

}  // namespace tavrin::gtk
