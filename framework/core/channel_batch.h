// Several calls of one document in one engine message. The message's lines,
// separated by '\n' (which JSON text never holds unescaped), are channel
// messages of their own (channel_message.h: key, token, letter, body), each
// admitted and answered on its own. A message of one line is taken as
// before. A message of more than kMaxBatchLines lines runs nothing and is
// refused as malformed.
//
// Where the engine gives each message one reply (WebKitGTK), the reply to a
// message of two or more lines has one element per line:
//   [<deferred> ";"] "[" <element> ("," <element>)* "]"
//   element:  [1,<JSON result>]  |  [0,"<refusal text>"]  |  [2]
//   deferred: <index> ":" <number> ("," <index> ":" <number>)*
// [2] marks a call still running when the message was answered (a command
// on the shared runtime); the deferred list gives its line's index and the
// number under which the page end then asks for the answer, with a message
// of one line: key, token, 'w', the number. That one is answered like a
// call: "1" + JSON result or "0" + refusal text. A message over the bound
// is answered "0" + the malformed-message text as a whole.
// Where the host posts its answers on its own (WebView2), each line is
// answered by a posted message of its own as its call completes
// (posted_channel.h); there the reply above and 'w' have no use.
// Either way a slow command never holds back the answers of the fast ones
// that came with it.
// Portable; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::app {

// The most lines one message may carry; the bridge sends no more at once.
inline constexpr std::size_t kMaxBatchLines = 256;

// The lines of a message; a message without '\n' is one line.
std::vector<std::string_view> split_batch(std::string_view text);

// The number of a 'w' message's body: decimal, 1 to 15 digits, no leading
// zero; none for anything else.
std::optional<std::uint64_t> read_wait_number(std::string_view body);

// The answer of a message of two or more lines, built line by line in order.
class BatchAnswer {
 public:
  // `answer` as a call of one line is answered: "1" + JSON or "0" + text.
  void answered(std::string_view answer);
  // The call of the next line is still running; its answer waits under
  // `number`.
  void deferred(std::uint64_t number);
  std::string text() const;

 private:
  std::string elements_;
  std::string deferred_;
  std::size_t lines_ = 0;
};

}  // namespace tavrin::app
