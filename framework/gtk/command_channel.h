// The command channel of one web view (WebKitGTK): the host end of the
// channel whose page end is the module the engine loads into its web
// processes (web_process/channel_module.cc), which alone holds the launch
// key and gives the bridge script of the top-level document a way to the
// host; frames and script worlds get nothing. The host end takes that
// module's messages, runs the document gate fed from the web view's
// navigation events, answers messages it cannot vouch for with a refusal
// and hands the rest to the application's bridge. A message may carry
// several calls, one per line (framework/core/channel_batch.h): each line is
// checked and answered on its own, and calls still running on the shared
// runtime when the message is answered are answered later, each to a
// message of its own.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "framework/core/backend.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tavrin::gtk {

class CommandChannel {
 public:
  // Makes `context` load the channel's page end, with `key_text`, into the
  // web processes it starts; call before the context starts any. Once per
  // run: every window shares the context and the key.
  static std::expected<void, app::Error> load_page_end(WebKitWebContext* context,
                                                       const std::string& key_text,
                                                       const std::string& app_identifier);

  static std::expected<std::unique_ptr<CommandChannel>, app::Error> attach(
      std::string key_text, std::string window_label, app::BackendDelegate& delegate);

  // Starts taking `view`'s channel messages and following its navigations;
  // call before `view` loads anything.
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
