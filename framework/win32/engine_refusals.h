// What the shell refuses the WebView2 engine itself, whatever the page:
//   - every permission request (location, camera, microphone, clipboard,
//     ...): the runtime would prompt the user and keep the answer in the
//     profile, but the shell's policy is fixed, as on WebKitGTK; the page's
//     notification permission is the notification module's script's;
//   - a top-level navigation to anything but the web and about: documents
//     (app::is_allowed_top_level_scheme): a file dropped onto the window
//     outside the page's drop zones would replace the workspace with it;
//     the shell's own notice (NavigateToString, a data: URL in the runtime)
//     goes ahead when announced with expect_own_document();
//   - a frame's navigation to the shell's local origin, as the command
//     channel refuses the top level's.
// Attach it before the command channel and the modules' hooks, so that a
// refused navigation reaches neither. Event-loop thread only.
#pragma once

#include <expected>
#include <memory>

#include "framework/core/error.h"

struct ICoreWebView2;

namespace tavrin::win32 {

class EngineRefusals {
 public:
  static std::expected<std::unique_ptr<EngineRefusals>, app::Error> attach(ICoreWebView2* webview);

  // Unsubscribes.
  ~EngineRefusals();
  EngineRefusals(const EngineRefusals&) = delete;
  EngineRefusals& operator=(const EngineRefusals&) = delete;

  // The shell is about to show a document of its own (NavigateToString):
  // its navigation is let through once.
  void expect_own_document();

  struct State;

 private:
  explicit EngineRefusals(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::win32
