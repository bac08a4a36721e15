// The command channel of one web view (WebKitGTK): a message handler with
// replies, registered in a script world of the host's own that no page
// world and no frame can reach; the channel script that alone knows the
// launch key, added to the top-level document only; and the document gate
// fed from the web view's navigation events. Messages it cannot vouch for
// are answered with a refusal and go no further; the rest go to the
// application's bridge. A message may carry several calls, one per line
// (framework/core/channel_batch.h): each line is checked and answered on
// its own, and calls still running on the shared runtime when the message
// is answered are answered later, each to a message of its own.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "framework/core/backend.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace tavrin::gtk {

// The host's script world and its message handler.
inline constexpr char kChannelWorld[] = "tavrin-host";
inline constexpr char kChannelHandler[] = "tavrinChannel";

class CommandChannel {
 public:
  // Registers the handler and adds the channel script to `content`; call
  // before the web view made with `content` loads anything.
  static std::expected<std::unique_ptr<CommandChannel>, app::Error> attach(
      WebKitUserContentManager* content, std::string key_text, std::string window_label,
      app::BackendDelegate& delegate);

  // Starts following `view`'s navigations; `view` must use `content`.
  void follow(WebKitWebView* view);

  // Disconnects from the engine; answers still on their way are dropped.
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  struct State;

 private:
  explicit CommandChannel(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::gtk
