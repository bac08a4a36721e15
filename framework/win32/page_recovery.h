// Brings a WebView2 web view's start page back by itself: loads it again
// when the page's render process exits, shows the built-in notice (with
// NavigateToString: its document is about:blank, an origin the permission
// policy refuses) when the start page fails to load, and retries on the
// policy's schedule, or at once when the system reports the network
// available. The decisions are app::RecoveryPolicy's; this only wires the
// runtime's events to it. Event-loop thread only (a single-threaded COM
// apartment, with a message loop that dispatches thread timers).
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "framework/core/error.h"

struct ICoreWebView2;

namespace tavrin::win32 {

class PageRecovery {
 public:
  // Subscribes to `webview`'s events (keeping a reference to it). Attach it
  // after the command channel, so that the channel has forgotten a lost
  // document before a reload starts.
  static std::expected<std::unique_ptr<PageRecovery>, app::Error> attach(
      ICoreWebView2* webview, std::string start_url, std::string product_name);

  // Unsubscribes and cancels a pending retry.
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  struct State;

 private:
  explicit PageRecovery(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::win32
