#include "framework/gtk/command_channel.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <vector>
#include <unordered_map>
#include <utility>

#include "framework/core/channel_batch.h"
#include "framework/core/channel_message.h"
#include "framework/gtk/gobject_ref.h"
#include "framework/gtk/tavrin_gtk_embedded.h"

namespace tavrin::gtk {
namespace {

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const {
    if (r) webkit_script_message_reply_unref(r);
  }
};
using ReplyRef = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Answers a message with `text` (a string value: "1"/"0" and the rest).
void answer(WebKitScriptMessageReply* reply, JSCContext* context, std::string_view text) {
  BytesRef bytes(g_bytes_new(text.data(), text.size()));
  auto value = adopt_ref(jsc_value_new_string_from_bytes(context, bytes.get()));
  webkit_script_message_reply_return_value(reply, value.get());
}

// Runs `task` on the event-loop thread (the default main context).
void post_to_loop(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

struct CommandChannel::State {
  State(app::ChannelKey k, std::string label, app::BackendDelegate& d)
      : key(std::move(k)), window_label(std::move(label)), delegate(d) {}

  app::ChannelKey key;
  std::string window_label;
  app::BackendDelegate& delegate;
  app::DocumentGate gate;
  std::weak_ptr<State> self;

  GRef<WebKitUserContentManager> content;
  GRef<WebKitWebView> view;
  gulong message_signal = 0;
  gulong load_signal = 0;
  gulong crash_signal = 0;

  // Calls handed to the bridge and not answered to the page yet. An answer
  // that comes before anyone waits for it is kept until the page end asks
  // ('w'); a reply that waits is sent when the answer comes.
  struct Pending {
    std::string token;
    std::optional<std::string> answer;  // "1"/"0" + text
    ReplyRef reply;
    GRef<JSCContext> context;
  };
  std::unordered_map<std::uint64_t, Pending> pending;
  std::uint64_t last_call = 0;
  // The call being handed to the bridge, whose answer, when it comes before
  // the hand-over returns (a command on the event-loop thread), is kept
  // here rather than in `pending`.
  std::uint64_t handing_over = 0;
  std::optional<std::string> answered_inline;

  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  std::expected<app::PageCall, std::string> admit(const app::ChannelMessage& message);
  // Admits the call and hands it to the bridge: its number and, when it was
  // answered at once, the answer; the refusal when it was refused. A call
  // not answered at once waits in `pending`.
  struct StartedCall {
    std::uint64_t id;
    std::optional<std::string> answer;  // "1"/"0" + text
  };
  std::expected<StartedCall, std::string> start_call(const app::ChannelMessage& message);
  std::expected<StartedCall, std::string> start_call(std::string_view line);
  void on_single(const app::ChannelMessage& message, JSCContext* context,
                 WebKitScriptMessageReply* reply);
  void on_batch(const std::vector<std::string_view>& lines, JSCContext* context,
                WebKitScriptMessageReply* reply);
  void on_wait(std::string_view token, std::string_view body, JSCContext* context,
               WebKitScriptMessageReply* reply);
  void wait_for(std::uint64_t id, JSCContext* context, WebKitScriptMessageReply* reply);
  void deliver(std::uint64_t id, std::string text);
  app::CallReply reply_for(std::uint64_t id);
};

void CommandChannel::State::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(value);
  if (!jsc_value_is_string(value)) {
    answer(reply, context, "0" + std::string(app::kMalformedMessage));
    return;
  }
  BytesRef bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  std::string_view text(data ? data : "", size);

  if (text.find('\n') != std::string_view::npos) {
    auto lines = app::split_batch(text);
    if (lines.size() > app::kMaxBatchLines) {
      answer(reply, context, "0" + std::string(app::kMalformedMessage));
      return;
    }
    on_batch(lines, context, reply);
    return;
  }
  auto message = app::read_channel_message(text, key);
  if (!message) {
    answer(reply, context, "0" + std::string(message.error()));
    return;
  }
  switch (message->kind) {
    case app::ChannelMessage::Kind::kIntroduction: {
      auto introduced = gate.introduce(message->token, message->body);
      answer(reply, context, introduced ? "1null" : "0" + std::string(introduced.error()));
      return;
    }
    case app::ChannelMessage::Kind::kWait:
      on_wait(message->token, message->body, context, reply);
      return;
    case app::ChannelMessage::Kind::kCall:
      on_single(*message, context, reply);
      return;
  }
}

// The same checks, in the same order, for a call alone and for each line of
// a batch: key, document, bounds, policy, then the arguments.
std::expected<app::PageCall, std::string> CommandChannel::State::admit(
    const app::ChannelMessage& message) {
  const char* current = view ? webkit_web_view_get_uri(view.get()) : nullptr;
  auto page = gate.admit_call(message.token, current ? current : "");
  if (!page) return std::unexpected(std::string(page.error()));
  std::string_view body = message.body;
  if (auto bounds = app::check_call_bounds(body); !bounds) {
    return std::unexpected(std::string(bounds.error()));
  }
  if (auto command = app::peek_call_command(body)) {
    if (auto refused = delegate.early_refusal(
            *command, app::Caller{window_label, window_label, *page})) {
      return std::unexpected(std::move(*refused));
    }
  }
  auto call = app::read_call_body(body);
  if (!call) return std::unexpected(std::string(call.error()));
  return app::PageCall{window_label,          window_label,           std::move(*page),
                       std::move(call->command), std::move(call->args), std::move(call->headers)};
}

std::expected<CommandChannel::State::StartedCall, std::string> CommandChannel::State::start_call(
    std::string_view line) {
  auto message = app::read_channel_message(line, key);
  if (!message) return std::unexpected("0" + std::string(message.error()));
  if (message->kind != app::ChannelMessage::Kind::kCall) {
    return std::unexpected("0" + std::string(app::kMalformedMessage));
  }
  return start_call(*message);
}

std::expected<CommandChannel::State::StartedCall, std::string> CommandChannel::State::start_call(
    const app::ChannelMessage& message) {
  auto call = admit(message);
  if (!call) return std::unexpected("0" + call.error());
  std::uint64_t id = ++last_call;
  // A command on the event-loop thread answers before the hand-over
  // returns; any other answer comes back through the loop afterwards.
  handing_over = id;
  answered_inline.reset();
  delegate.on_page_call(std::move(*call), reply_for(id));
  handing_over = 0;
  if (answered_inline) return StartedCall{id, std::exchange(answered_inline, std::nullopt)};
  pending.emplace(id, Pending{std::string(message.token), std::nullopt, nullptr, nullptr});
  return StartedCall{id, std::nullopt};
}

void CommandChannel::State::on_single(const app::ChannelMessage& message, JSCContext* context,
                                      WebKitScriptMessageReply* reply) {
  auto call = start_call(message);
  if (!call) {
    answer(reply, context, call.error());
    return;
  }
  if (call->answer) {
    answer(reply, context, *call->answer);
    return;
  }
  wait_for(call->id, context, reply);
}

void CommandChannel::State::on_batch(const std::vector<std::string_view>& lines,
                                     JSCContext* context, WebKitScriptMessageReply* reply) {
  app::BatchAnswer batch;
  for (auto line : lines) {
    auto call = start_call(line);
    if (!call) {
      batch.answered(call.error());
    } else if (call->answer) {
      batch.answered(*call->answer);
    } else {
      // Still running on the runtime: the page end asks for it on its own.
      batch.deferred(call->id);
    }
  }
  answer(reply, context, batch.text());
}

void CommandChannel::State::on_wait(std::string_view token, std::string_view body,
                                    JSCContext* context, WebKitScriptMessageReply* reply) {
  auto id = app::read_wait_number(body);
  auto it = id ? pending.find(*id) : pending.end();
  // Only the document that made the call may ask, and only once.
  if (it == pending.end() || it->second.token != token || it->second.reply ||
      !gate.is_current(token)) {
    answer(reply, context, "0" + std::string(app::kMalformedMessage));
    return;
  }
  wait_for(*id, context, reply);
}

// Answers `reply` with the call's answer now if it came already, else when
// it comes.
void CommandChannel::State::wait_for(std::uint64_t id, JSCContext* context,
                                     WebKitScriptMessageReply* reply) {
  auto it = pending.find(id);
  if (it == pending.end()) return;
  if (it->second.answer) {
    answer(reply, context, *it->second.answer);
    pending.erase(it);
    return;
  }
  it->second.reply = ReplyRef(webkit_script_message_reply_ref(reply));
  it->second.context = add_ref(context);
}

app::CallReply CommandChannel::State::reply_for(std::uint64_t id) {
  return [weak = self, id](app::CallOutcome outcome) {
    std::string text = app::encode_answer(outcome);
    if (g_main_context_is_owner(nullptr)) {
      if (auto state = weak.lock()) state->deliver(id, std::move(text));
      return;
    }
    post_to_loop([weak, id, text = std::move(text)]() mutable {
      if (auto state = weak.lock()) state->deliver(id, std::move(text));
    });
  };
}

void CommandChannel::State::deliver(std::uint64_t id, std::string text) {
  if (id == handing_over) {
    answered_inline = std::move(text);
    return;
  }
  auto it = pending.find(id);
  if (it == pending.end()) return;
  // An answer for a document that has been replaced goes nowhere; the
  // engine would hand it to whatever document is shown now otherwise.
  if (!gate.is_current(it->second.token)) {
    pending.erase(it);
    return;
  }
  if (!it->second.reply) {
    it->second.answer = std::move(text);
    return;
  }
  Pending call = std::move(it->second);
  pending.erase(it);
  answer(call.reply.get(), call.context.get(), text);
}

std::expected<std::unique_ptr<CommandChannel>, app::Error> CommandChannel::attach(
    WebKitUserContentManager* content, std::string key_text, std::string window_label,
    app::BackendDelegate& delegate) {
  auto key = app::ChannelKey::from_text(key_text);
  if (!key) return std::unexpected(app::Error{"the command channel has no valid key"});
  auto state = std::make_shared<State>(std::move(*key), std::move(window_label), delegate);
  state->self = state;
  state->content = add_ref(content);

  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, kChannelHandler, kChannelWorld)) {
    return std::unexpected(app::Error{"the command channel's message handler is taken"});
  }
  state->message_signal = g_signal_connect(
      content, (std::string("script-message-with-reply-received::") + kChannelHandler).c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                     gpointer data) -> gboolean {
        static_cast<State*>(data)->on_message(value, reply);
        return TRUE;
      }),
      state.get());

  std::string source(embedded::kChannelScript);
  replace_all(source, "@CHANNEL_KEY@", key_text);
  replace_all(source, "@CHANNEL_HANDLER@", kChannelHandler);
  // Top frame only: a frame inside the page, of whatever origin, gets
  // neither the key nor the handler.
  WebKitUserScript* script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return std::unique_ptr<CommandChannel>(new CommandChannel(std::move(state)));
}

void CommandChannel::follow(WebKitWebView* view) {
  state_->view = add_ref(view);
  state_->load_signal = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
        auto* s = static_cast<State*>(data);
        switch (event) {
          case WEBKIT_LOAD_STARTED:
          case WEBKIT_LOAD_REDIRECTED:
            s->gate.navigation_started();
            break;
          case WEBKIT_LOAD_COMMITTED: {
            const char* uri = webkit_web_view_get_uri(v);
            s->gate.committed(uri ? uri : "");
            s->pending.clear();
            break;
          }
          case WEBKIT_LOAD_FINISHED:
            s->gate.navigation_ended();
            break;
        }
      }),
      state_.get());
  state_->crash_signal = g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* s = static_cast<State*>(data);
        s->gate.documents_lost();
        s->pending.clear();
      }),
      state_.get());
}

CommandChannel::~CommandChannel() {
  auto& s = *state_;
  if (s.view) {
    g_signal_handler_disconnect(s.view.get(), s.load_signal);
    g_signal_handler_disconnect(s.view.get(), s.crash_signal);
  }
  if (s.content) {
    g_signal_handler_disconnect(s.content.get(), s.message_signal);
    webkit_user_content_manager_unregister_script_message_handler_in_world(s.content.get(), kChannelHandler,
                                                                  kChannelWorld);
  }
  s.pending.clear();
  s.view.reset();
  s.content.reset();
}

}  // namespace tavrin::gtk
