// The command channel of one WebView2 web view: the channel script that
// alone knows the launch key (added before every other script), the
// WebMessageReceived handler, and the document gate fed from the web
// view's navigation events. Messages it cannot vouch for run nothing; the
// rest go to the application's bridge, and their answers are posted back
// to the sending document only while it is still the one shown. Event-loop
// thread only; the bridge's replies may come from any thread and are
// brought back to it through the backend's post().
//
// What WebView2 cannot give: WebKitGTK runs the channel script in a script
// world of the host's own, out of reach of page scripts. WebView2 runs
// document-created scripts in the page's own world, and in child frames
// too. What protects the key here instead:
//   - the script runs first, before every other script of the document,
//     and in the top-level document only: the browser's one
//     document-created script (top_document_script.h) runs it there and
//     runs nothing in a child frame; the script checks that itself too,
//     before the key is stored anywhere, and ends at once in a document
//     that has the bridge already;
//   - the key and the document's token live only in the script's closure,
//     and the functions it calls later (postMessage, addEventListener, ...)
//     are taken before any page script runs, so a page cannot wrap them to
//     watch what they are given;
//   - the host takes messages only from the top-level document (the
//     engine's WebMessageReceived of ICoreWebView2 gets nothing from
//     frames), judges each by the sender URL the engine reports
//     (get_Source), never by what the message claims, and takes calls only
//     from the token the committed document introduced;
//   - every answer carries the document's token; the script takes only
//     answers with its own, and the host posts none to a document that has
//     been replaced.
//
// Wire format (strings, both ways; the key and tokens are lower-case hex):
//   page to host: <key:64> <token:32> <letter> <number> ":" <rest>
//     'h' introduces the document, rest = its URL; 'c' carries a call,
//     rest = {"cmd": string, "args": any | "bytes": [0..255], "headers": {}}.
//     number: decimal, 1 to 15 digits without a leading zero, chosen by the
//     page end to match the answer.
//   host to page (PostWebMessageAsString): <token:32> <number> ":" <answer>
//     answer: "1" + JSON result, "0" + refusal text, or "2" + text when an
//     introduction came before the host knew of the commit (introduce again).
//   Messages without the right key, or without a readable token and number,
//   get no answer.
// The key is in the channel script as the literal  const key = "<64 hex>";
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "framework/core/backend.h"
#include "framework/core/error.h"

struct ICoreWebView2;

namespace tavrin::win32 {

class CommandChannel {
 public:
  // Subscribes to `webview`'s messages and navigation events. The channel
  // script (script()) must run first in every document, before the page
  // scripts.
  static std::expected<std::unique_ptr<CommandChannel>, app::Error> attach(
      ICoreWebView2* webview, const std::string& key_text, std::string window_label,
      app::Backend& loop, app::BackendDelegate& delegate);

  // Unsubscribes; answers still on their way are dropped.
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  // The channel script with the key in it.
  const std::string& script() const { return script_; }

  struct Subscriptions;

 private:
  CommandChannel() = default;
  std::string script_;
  std::unique_ptr<Subscriptions> subscriptions_;
};

}  // namespace tavrin::win32
