#include "framework/core/posted_channel.h"

#include <unordered_map>
#include <vector>

#include "framework/core/channel_batch.h"
#include "framework/core/channel_message.h"

namespace tavrin::app {

std::optional<NumberedBody> read_numbered_body(std::string_view body) {
  constexpr std::size_t kMaxDigits = 15;  // below 2^53: exact in a script's number
  const auto colon = body.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > kMaxDigits) return std::nullopt;
  if (body[0] == '0') return std::nullopt;
  std::uint64_t number = 0;
  for (char c : body.substr(0, colon)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return NumberedBody{number, body.substr(colon + 1)};
}

struct PostedChannel::State {
  State(ChannelKey k, std::string label, BackendDelegate& d, Engine e)
      : key(std::move(k)), window_label(std::move(label)), delegate(d), engine(std::move(e)) {}

  ChannelKey key;
  std::string window_label;
  BackendDelegate& delegate;
  Engine engine;
  DocumentGate gate;
  std::weak_ptr<State> self;

  // The navigation the engine started last, and whether a new document
  // has been committed since it started.
  std::optional<std::uint64_t> latest_navigation;
  bool committed_since_start = true;

  struct Pending {
    std::string token;
    std::uint64_t number;
  };
  // Calls handed to the delegate and not answered yet.
  std::unordered_map<std::uint64_t, Pending> pending;
  std::uint64_t last_call = 0;
  // Answers for the current document that came while it was navigating.
  std::vector<std::string> held;

  void post(std::string_view token, std::uint64_t number, char code, std::string_view text) {
    std::string message;
    message.reserve(token.size() + 24 + text.size());
    message.append(token).append(std::to_string(number)).append(1, ':').append(1, code).append(text);
    engine.post(std::move(message));
  }

  void commit(std::string_view uri) {
    gate.committed(uri);
    committed_since_start = true;
    pending.clear();
    held.clear();
  }

  // One line of a message, taken as a message of its own.
  void on_line(std::string_view line, std::string_view sender_uri);
  // Refuses the line as malformed, if it has the key and a number to be
  // answered under.
  void refuse_line(std::string_view line);
  void deliver(std::uint64_t id, const std::string& answer);
  CallReply reply_for(std::uint64_t id);
  void on_call(std::string_view token, std::uint64_t number, std::string_view body,
               std::string_view sender_uri);
};

PostedChannel::PostedChannel(ChannelKey key, std::string window_label, BackendDelegate& delegate,
                             Engine engine)
    : state_(std::make_shared<State>(std::move(key), std::move(window_label), delegate,
                                     std::move(engine))) {
  state_->self = state_;
}

PostedChannel::~PostedChannel() {
  state_->pending.clear();
  state_->held.clear();
}

void PostedChannel::navigation_started(std::uint64_t id) {
  auto& s = *state_;
  s.latest_navigation = id;
  s.committed_since_start = false;
  s.gate.navigation_started();
}

void PostedChannel::source_changed(bool new_document, std::string_view uri) {
  // A same-document change (fragment, history.pushState) keeps the
  // document, its token and the URL it was committed at.
  if (!new_document) return;
  auto& s = *state_;
  if (!s.committed_since_start) {
    s.commit(uri);
  } else {
    // A new document nobody announced: take no call until it is known.
    s.gate.navigation_started();
  }
}

void PostedChannel::content_loading(std::uint64_t id, std::string_view uri) {
  auto& s = *state_;
  if (!s.committed_since_start) s.commit(uri);
  // An older navigation committed while a newer one is in flight: the
  // window is still navigating.
  if (s.latest_navigation && *s.latest_navigation != id) {
    s.committed_since_start = false;
    s.gate.navigation_started();
  }
}

void PostedChannel::navigation_completed(std::uint64_t id) {
  auto& s = *state_;
  if (s.latest_navigation && *s.latest_navigation != id) return;
  s.gate.navigation_ended();
  s.committed_since_start = true;
  auto held = std::move(s.held);
  s.held.clear();
  for (auto& message : held) s.engine.post(std::move(message));
}

void PostedChannel::documents_lost() {
  auto& s = *state_;
  s.gate.documents_lost();
  s.pending.clear();
  s.held.clear();
}

void PostedChannel::receive(std::string_view text, std::string_view sender_uri) {
  auto& s = *state_;
  const auto lines = split_batch(text);
  if (lines.size() > kMaxBatchLines) {
    // More than a page end ever sends at once: nothing of it runs, and
    // each line that could be answered is refused.
    for (auto line : lines) s.refuse_line(line);
    return;
  }
  for (auto line : lines) s.on_line(line, sender_uri);
}

void PostedChannel::State::refuse_line(std::string_view line) {
  auto message = read_channel_message(line, key);
  if (!message) return;
  if (auto numbered = read_numbered_body(message->body)) {
    post(message->token, numbered->number, '0', kMalformedMessage);
  }
}

void PostedChannel::State::on_line(std::string_view line, std::string_view sender_uri) {
  auto message = read_channel_message(line, key);
  if (!message) return;
  auto numbered = read_numbered_body(message->body);
  if (!numbered) return;
  // Every call here is answered by a message of its own: nothing waits.
  if (message->kind == ChannelMessage::Kind::kWait) {
    post(message->token, numbered->number, '0', kMalformedMessage);
    return;
  }
  if (message->kind == ChannelMessage::Kind::kIntroduction) {
    // The document introducing itself is the one the engine shows now, so
    // its answer goes straight back. Until the commit is known the gate
    // could only bind the token to the document being replaced.
    if (gate.navigating()) {
      post(message->token, numbered->number, kAnswerRetry, kNavigating);
      return;
    }
    auto introduced = gate.introduce(message->token, sender_uri);
    if (introduced) {
      post(message->token, numbered->number, '1', "null");
    } else {
      post(message->token, numbered->number, '0', introduced.error());
    }
    return;
  }
  on_call(message->token, numbered->number, numbered->rest, sender_uri);
}

void PostedChannel::State::on_call(std::string_view token, std::uint64_t number,
                                   std::string_view body, std::string_view sender_uri) {
  // The channel's own refusals carry nothing but their text and go
  // straight back to the sender, which the engine shows now.
  auto page = gate.admit_call(token, sender_uri);
  if (!page) {
    post(token, number, '0', page.error());
    return;
  }
  if (auto bounds = check_call_bounds(body); !bounds) {
    post(token, number, '0', bounds.error());
    return;
  }
  if (auto command = peek_call_command(body)) {
    if (auto refused = delegate.early_refusal(*command, Caller{window_label, window_label, *page})) {
      post(token, number, '0', *refused);
      return;
    }
  }
  auto call = read_call_body(body);
  if (!call) {
    post(token, number, '0', call.error());
    return;
  }
  const std::uint64_t id = ++last_call;
  pending.emplace(id, Pending{std::string(token), number});
  delegate.on_page_call(PageCall{window_label, window_label, std::move(*page),
                                 std::move(call->command), std::move(call->args),
                                 std::move(call->headers)},
                        reply_for(id));
}

CallReply PostedChannel::State::reply_for(std::uint64_t id) {
  return [weak = self, id, run_on_loop = engine.run_on_loop,
          on_loop = engine.on_loop](CallOutcome outcome) {
    std::string answer = encode_answer(outcome);
    if (on_loop()) {
      if (auto state = weak.lock()) state->deliver(id, answer);
      return;
    }
    run_on_loop([weak, id, answer = std::move(answer)] {
      if (auto state = weak.lock()) state->deliver(id, answer);
    });
  };
}

void PostedChannel::State::deliver(std::uint64_t id, const std::string& answer) {
  auto it = pending.find(id);
  if (it == pending.end()) return;
  Pending call = std::move(it->second);
  pending.erase(it);
  if (!gate.is_current(call.token)) return;
  std::string message;
  message.reserve(call.token.size() + 24 + answer.size());
  message.append(call.token).append(std::to_string(call.number)).append(1, ':').append(answer);
  if (gate.navigating()) {
    held.push_back(std::move(message));
    return;
  }
  engine.post(std::move(message));
}

}  // namespace tavrin::app
