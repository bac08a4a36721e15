// The shell's real Win32 binding in one window, for the checks: the
// backend's event loop and COM apartment, a MainWindow made from a
// WindowSpec (the binding creates its browser against the runtime the
// loader finds), and a delegate that answers every page call the channel
// vouches for with "pong" and keeps a list of them. Event-loop thread only.
#pragma once

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/backend.h"
#include "framework/win32/com_ptr.h"
#include "framework/win32/main_window.h"

namespace tavrin::windows_check {

// A page call as the delegate received it.
struct ReceivedCall {
  std::string page_url;
  std::string command;
  std::string args;  // JSON text
};

class CheckHost final : public app::BackendDelegate {
 public:
  CheckHost();
  ~CheckHost() override;

  app::Backend& backend() { return *backend_; }

  // Makes the window showing `start_url` with the shell's page scripts
  // (the bridge and the notification replacement). On the loop thread,
  // from inside backend().run().
  std::expected<void, app::Error> open_window(const std::string& start_url);
  void close_window();

  HWND window() const;
  // The runtime's objects of the window's browser (new references); null
  // when there are none.
  win32::ComPtr<ICoreWebView2Controller> controller() const;
  win32::ComPtr<ICoreWebView2> webview() const;
  win32::ComPtr<ICoreWebView2Environment> environment() const;

  const std::vector<ReceivedCall>& calls() const { return calls_; }

  // app::BackendDelegate
  void on_window_closed(const std::string& label) override;
  void on_page_call(app::PageCall call, app::CallReply reply) override;

 private:
  std::unique_ptr<app::Backend> backend_;
  std::unique_ptr<win32::MainWindow> window_;
  std::vector<ReceivedCall> calls_;
};

}  // namespace tavrin::windows_check
