// Brings a web view's start page back by itself (WebKitGTK): reloads it when
// the web process ends, shows the built-in notice when the start page fails
// to load and retries on the policy's schedule, and at once when GLib's
// network monitor reports the network available. The decisions are
// app::RecoveryPolicy's; this only wires the engine's events to it.
// Event-loop thread only.
#pragma once

#include <memory>
#include <string>

#include "framework/core/recovery_policy.h"

typedef struct _WebKitWebView WebKitWebView;

namespace tavrin::gtk {

class PageRecovery {
 public:
  // Follows `view` and keeps a reference to it; destroy this object before
  // the view is destroyed. Make it after the command channel follows the
  // view, so that the channel has forgotten a lost document before a
  // reload starts.
  PageRecovery(WebKitWebView* view, std::string start_url, std::string product_name);
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::gtk
