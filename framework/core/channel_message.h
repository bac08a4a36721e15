// The messages of the command channel between the host end in the page and
// the host, and the host's rules for accepting them. Portable: the backend
// feeds in the engine's navigation events and the raw message texts.
//
// A message is the launch key (hex), the sending document's token (hex),
// one letter and a body:
//   'h'  the document introduces itself; body: its URL
//   'c'  a call; body: JSON {"cmd": string, "args": any | "bytes": [0..255],
//        "headers": object}, at most kMaxCallBodySize bytes and nested at
//        most kMaxCallDepth levels (the bridge script sends "cmd" first)
//   'w'  asks for the answer of a call that was still running when its
//        message was answered (channel_batch.h); body: its number
// The answer is "1" and the JSON result, or "0" and the refusal text.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/core/channel_key.h"
#include "framework/core/module.h"
#include "standards/url/url.h"

namespace tavrin::app {

inline constexpr std::size_t kDocumentTokenLength = 32;

// Refusals of the channel itself; pages see them as rejection texts.
inline constexpr std::string_view kUnknownSender = "Command channel: unknown sender";
inline constexpr std::string_view kMalformedMessage = "Command channel: malformed message";
inline constexpr std::string_view kNoCommittedPage = "Command channel: no page is committed";
inline constexpr std::string_view kNavigating = "Command channel: the window is navigating";
inline constexpr std::string_view kNotCurrentDocument =
    "Command channel: the sender is not the window's current document";
inline constexpr std::string_view kForeignIntroduction =
    "Command channel: the document is not the committed page";

// Bounds of a call body, checked before it is parsed: a page must not be
// able to make the event-loop thread parse without end, nor a runtime
// worker recurse off its stack on what it parsed. Real calls stay far below.
inline constexpr std::size_t kMaxCallBodySize = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxCallDepth = 128;
inline constexpr std::string_view kCallTooLarge =
    "Command channel: the call is larger than 4 MiB (4194304 bytes)";
inline constexpr std::string_view kCallTooDeep =
    "Command channel: the call nests arrays and objects deeper than 128 levels";

struct ChannelMessage {
  enum class Kind { kIntroduction, kCall, kWait };
  Kind kind;
  std::string_view token;
  std::string_view body;
};

// Splits `text` and checks its key against `key` (in constant time).
std::expected<ChannelMessage, std::string_view> read_channel_message(std::string_view text,
                                                                     const ChannelKey& key);

struct CallBody {
  std::string command;
  CallArgs args;
  nlohmann::json headers;
};

// Whether a call body is within the size and nesting bounds; reads the
// text once without parsing it (brackets inside strings do not count).
std::expected<void, std::string_view> check_call_bounds(std::string_view body);

// The command of a call body whose first member is "cmd" with a string
// value, read without parsing the arguments after it; none otherwise
// (read_call_body then decides). For asking the policy before the
// arguments are parsed.
std::optional<std::string> peek_call_command(std::string_view body);

// Reads the body of a call message, bounds first.
std::expected<CallBody, std::string_view> read_call_body(std::string_view body);

// "1" + result JSON, or "0" + error text.
std::string encode_answer(const std::expected<nlohmann::json, std::string>& outcome);

// What a window's channel knows about the top-level document it shows, from
// the engine's navigation events and the documents' introductions; decides
// whether a message comes from that document. One per window; event-loop
// thread only.
class DocumentGate {
 public:
  // A main-frame load started (or was redirected): until it commits or
  // ends, no call is taken (the old document may still be running).
  void navigation_started();
  // A new top-level document was committed at `uri`; earlier documents are
  // forgotten.
  void committed(std::string_view uri);
  // The load ended, committed or not.
  void navigation_ended();
  // The engine's web process is gone, and with it every document.
  void documents_lost();

  // A document with `token`, at `href`, introduces itself. The first
  // introduction after a commit, from the committed page's origin, binds
  // the token to the committed document.
  std::expected<void, std::string_view> introduce(std::string_view token, std::string_view href);

  // Whether a call from the document with `token` may go on, given the
  // engine's current URI. Gives the committed URL, which the permission
  // policy judges.
  std::expected<url::Url, std::string_view> admit_call(std::string_view token,
                                                       std::string_view current_uri) const;

  // Whether an answer for the document with `token` still has its document.
  bool is_current(std::string_view token) const;

  // Whether a load is in flight (started, neither committed nor ended).
  bool navigating() const { return navigating_; }

 private:
  bool navigating_ = false;
  std::optional<url::Url> committed_;
  std::string committed_origin_;  // empty when opaque: never matches
  std::string committed_uri_;     // as the engine gave it; empty when opaque
  std::string bound_token_;
};

}  // namespace tavrin::app
