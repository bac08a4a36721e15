// Brings a WebView2 web view's start page back by itself: loads it again
// when the page's render process exits (over the error page the runtime
// shows for the lost page) or has hung for a while, shows the built-in
// notice (with NavigateToString: its document is about:blank, an origin
// the permission policy refuses) when the start page cannot be reached,
// and retries on the
// policy's schedule, or at once when the system reports the network
// available. Only the latest navigation's end counts, and only a start
// page that could not be reached brings the notice: a stopped or replaced
// load does not, and an HTTP answer of any status is the service's own
// page. The decisions are app::RecoveryPolicy's; this only wires the
// runtime's events to it. Event-loop thread only (a single-threaded COM
// apartment, with a message loop that dispatches thread timers).
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "framework/core/error.h"

struct ICoreWebView2;

namespace tavrin::win32 {

class EngineRefusals;

class PageRecovery {
 public:
  // Subscribes to `webview`'s events (keeping a reference to it). Attach it
  // after the command channel, so that the channel has forgotten a lost
  // document before a reload starts. `refusals` (may be null; must outlive
  // this) is told before the notice is shown, so that it lets it through.
  static std::expected<std::unique_ptr<PageRecovery>, app::Error> attach(ICoreWebView2* webview,
                                                                         std::string start_url,
                                                                         std::string product_name,
                                                                         EngineRefusals* refusals);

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
