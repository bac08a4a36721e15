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
#include "framework/gtk/web_process/channel_module_names.h"
#include "framework/gtk/web_process_folder.h"

namespace tavrin::gtk {
namespace {

// Answers a message with `text` ("1"/"0" and the rest), as bytes.
void answer(WebKitUserMessage* message, std::string_view text) {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
  webkit_user_message_send_reply(message, webkit_user_message_new(kChannelMessageName, bytes));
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
    GRef<WebKitUserMessage> reply;
  };
  std::unordered_map<std::uint64_t, Pending> pending;
  std::uint64_t last_call = 0;
  // The call being handed to the bridge, whose answer, when it comes before
  // the hand-over returns (a command on the event-loop thread), is kept
  // here rather than in `pending`.
  std::uint64_t handing_over = 0;
  std::optional<std::string> answered_inline;

  bool on_message(WebKitUserMessage* message);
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
  void on_single(const app::ChannelMessage& message, WebKitUserMessage* reply);
  void on_batch(const std::vector<std::string_view>& lines, WebKitUserMessage* reply);
  void on_wait(std::string_view token, std::string_view body, WebKitUserMessage* reply);
  void wait_for(std::uint64_t id, WebKitUserMessage* reply);
  void deliver(std::uint64_t id, std::string text);
  app::CallReply reply_for(std::uint64_t id);
};

bool CommandChannel::State::on_message(WebKitUserMessage* reply) {
  if (std::string_view(webkit_user_message_get_name(reply)) != kChannelMessageName) return false;
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    answer(reply, "0" + std::string(app::kMalformedMessage));
    return true;
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(parameters, &size, 1));
  std::string_view text(data ? data : "", size);

  if (text.find('\n') != std::string_view::npos) {
    auto lines = app::split_batch(text);
    if (lines.size() > app::kMaxBatchLines) {
      answer(reply, "0" + std::string(app::kMalformedMessage));
      return true;
    }
    on_batch(lines, reply);
    return true;
  }
  auto message = app::read_channel_message(text, key);
  if (!message) {
    answer(reply, "0" + std::string(message.error()));
    return true;
  }
  switch (message->kind) {
    case app::ChannelMessage::Kind::kIntroduction: {
      auto introduced = gate.introduce(message->token, message->body);
      answer(reply, introduced ? "1null" : "0" + std::string(introduced.error()));
      return true;
    }
    case app::ChannelMessage::Kind::kWait:
      on_wait(message->token, message->body, reply);
      return true;
    case app::ChannelMessage::Kind::kCall:
      on_single(*message, reply);
      return true;
  }
  return true;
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
    if (auto refused =
            delegate.early_refusal(*command, app::Caller{window_label, window_label, *page})) {
      return std::unexpected(std::move(*refused));
    }
  }
  auto call = app::read_call_body(body);
  if (!call) return std::unexpected(std::string(call.error()));
  return app::PageCall{window_label,          window_label,
                       std::move(*page),      std::move(call->command),
                       std::move(call->args), std::move(call->headers)};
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
  pending.emplace(id, Pending{std::string(message.token), std::nullopt, nullptr});
  return StartedCall{id, std::nullopt};
}

void CommandChannel::State::on_single(const app::ChannelMessage& message,
                                      WebKitUserMessage* reply) {
  auto call = start_call(message);
  if (!call) {
    answer(reply, call.error());
    return;
  }
  if (call->answer) {
    answer(reply, *call->answer);
    return;
  }
  wait_for(call->id, reply);
}

void CommandChannel::State::on_batch(const std::vector<std::string_view>& lines,
                                     WebKitUserMessage* reply) {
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
  answer(reply, batch.text());
}

void CommandChannel::State::on_wait(std::string_view token, std::string_view body,
                                    WebKitUserMessage* reply) {
  auto id = app::read_wait_number(body);
  auto it = id ? pending.find(*id) : pending.end();
  // Only the document that made the call may ask, and only once.
  if (it == pending.end() || it->second.token != token || it->second.reply ||
      !gate.is_current(token)) {
    answer(reply, "0" + std::string(app::kMalformedMessage));
    return;
  }
  wait_for(*id, reply);
}

// Answers `reply` with the call's answer now if it came already, else when
// it comes.
void CommandChannel::State::wait_for(std::uint64_t id, WebKitUserMessage* reply) {
  auto it = pending.find(id);
  if (it == pending.end()) return;
  if (it->second.answer) {
    answer(reply, *it->second.answer);
    pending.erase(it);
    return;
  }
  it->second.reply = add_ref(reply);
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
  answer(call.reply.get(), text);
}

std::expected<std::unique_ptr<CommandChannel>, app::Error> CommandChannel::attach(
    std::string key_text, std::string window_label, app::BackendDelegate& delegate) {
  auto key = app::ChannelKey::from_text(key_text);
  if (!key) return std::unexpected(app::Error{"the command channel has no valid key"});
  auto state = std::make_shared<State>(std::move(*key), std::move(window_label), delegate);
  state->self = state;
  return std::unique_ptr<CommandChannel>(new CommandChannel(std::move(state)));
}

std::expected<void, app::Error> CommandChannel::load_page_end(WebKitWebContext* context,
                                                              const std::string& key_text,
                                                              const std::string& app_identifier) {
  static bool loaded = false;
  if (loaded) return {};
  auto folder = web_process_folder(app_identifier);
  if (!folder) return std::unexpected(folder.error());
  webkit_web_context_set_web_extensions_directory(context, folder->c_str());
  // Handed to every web process the context starts; the key stays there.
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(key_text.c_str()));
  loaded = true;
  return {};
}

void CommandChannel::follow(WebKitWebView* view) {
  state_->view = add_ref(view);
  state_->message_signal = g_signal_connect(
      view, "user-message-received",
      G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
        return static_cast<State*>(data)->on_message(message);
      }),
      state_.get());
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
    g_signal_handler_disconnect(s.view.get(), s.message_signal);
  }
  s.pending.clear();
  s.view.reset();
}

}  // namespace tavrin::gtk
