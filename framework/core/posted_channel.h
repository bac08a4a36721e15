// The host end of the command channel on an engine that carries messages
// both ways but gives a posted message no reply (WebView2): the page end
// numbers its messages, and the host posts each answer as a message of its
// own, addressed to the sender's document token and that number. Portable:
// the backend feeds in the engine's navigation events and the messages it
// received with the sender's URL as the engine reports it, and posts what
// this class hands it.
//
// Page to host, on top of channel_message.h (key, token, letter, body):
//   body = <number> ":" <rest>
//   number: decimal, 1 to 15 digits, no leading zero; chosen by the page end
//   'h' rest: the document's URL (informative; the engine's sender URL is used)
//   'c' rest: the call JSON
// Host to page (a string message):
//   <token> <number> ":" <answer>
//   answer: "1" + JSON result, "0" + refusal text, or "2" + text when an
//   introduction came while the window was navigating: the document is to
//   introduce itself again shortly.
// Messages without the key, or too malformed to say which document and
// which message they are, get no answer at all; a 'w' message is refused
// as malformed (every answer here comes by itself).
//
// The calls of one page task come as one message of several lines
// (channel_batch.h), each line one of the messages above with its own key,
// token, letter and number. Each line is checked and answered exactly as
// if it had come alone, its answer posted by itself as soon as its call
// completes, so a slow command holds back no other. A message of more than
// kMaxBatchLines lines runs nothing: each of its lines that has the key and
// a number is answered "0" + the malformed-message text.
//
// Threads: every member on the event-loop thread; the replies handed to the
// delegate may be called from any thread and come back through
// Engine::run_on_loop. Answers for a document that has been replaced are
// dropped; answers due while a navigation is in flight wait for it to end
// (the engine would hand them to whatever document it shows by then).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/backend.h"
#include "framework/core/channel_key.h"

namespace tavrin::app {

inline constexpr char kAnswerRetry = '2';

struct NumberedBody {
  std::uint64_t number;
  std::string_view rest;
};

// Splits "<number>:<rest>"; nothing for anything else.
std::optional<NumberedBody> read_numbered_body(std::string_view body);

class PostedChannel {
 public:
  struct Engine {
    // Posts `text` to the top-level document the engine shows now.
    std::function<void(std::string text)> post;
    // Runs `task` on the event-loop thread; callable from any thread.
    std::function<void(std::function<void()> task)> run_on_loop;
    // Whether the caller is on the event-loop thread.
    std::function<bool()> on_loop;
  };

  PostedChannel(ChannelKey key, std::string window_label, BackendDelegate& delegate,
                Engine engine);
  // Answers still on their way are dropped.
  ~PostedChannel();
  PostedChannel(const PostedChannel&) = delete;
  PostedChannel& operator=(const PostedChannel&) = delete;

  // The engine's navigation events for the top-level document. Ids are the
  // engine's navigation ids; `uri` is the engine's URL of the document.
  void navigation_started(std::uint64_t id);
  void source_changed(bool new_document, std::string_view uri);
  void content_loading(std::uint64_t id, std::string_view uri);
  void navigation_completed(std::uint64_t id);
  // The process showing the page is gone, and with it every document.
  void documents_lost();

  // A message posted by the top-level document, whose URL the engine
  // reports as `sender_uri`. Commands that run on the event-loop thread
  // run before this returns, line by line: the caller keeps the channel
  // alive until it returns (such a command may close the window).
  void receive(std::string_view text, std::string_view sender_uri);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavrin::app
