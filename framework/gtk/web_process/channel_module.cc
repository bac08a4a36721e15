// The page end of the command channel, inside the web process (WebKitGTK).
// The engine loads this module into every web process of the shell's web
// context and hands it the launch key as its initialization data; the key
// stays here and never enters any script world. For each document of the
// top-level frame the module draws a token, introduces the document to the
// host with the frame's own address, and gives the page's world one
// function, window.__tavrinChannel(text, done), which the bridge script
// takes off `window` before any page script runs. Frames get nothing.
//
// The function sends `text`, one or more lines each starting with "c" (a
// call) or "w" (the wait for an answer of a batch), with the key and the
// document's token put before every line, as one message to the host, and
// calls done(answer) with the host's answer text once it comes (or "0" and
// the engine's error when none comes). A text of just "h" introduces the
// document again (a document restored from the back/forward cache). Lines
// sent before the host answered the introduction wait for that answer.
// What travels is framework/core/channel_message.h's wire format.
//
// Everything here runs on the web process's main thread.
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/channel_batch.h"
#include "framework/core/channel_key.h"
#include "framework/core/channel_message.h"
#include "framework/gtk/web_process/channel_module_names.h"

#ifdef TAVRIN_CHANNEL_PROBE
// Defined by the bridge tests' probe (tests/e2e/bridge/channel_probe.cc),
// which is built into a variant of this module of its own; the shell's
// module has neither.
void probe_document_ready(JSCContext* context, WebKitWebPage* page, const std::string& prefix);
void probe_message_sent(std::string_view message);
#endif

namespace {

std::string g_key;

struct Document {
  GWeakRef page;
  std::string prefix;  // key + token
  bool introduced = false;
  std::vector<std::pair<std::string, JSCValue*>> waiting;  // owned references

  ~Document() {
    g_weak_ref_clear(&page);
    for (auto& entry : waiting) g_object_unref(entry.second);
  }
};
using DocumentRef = std::shared_ptr<Document>;

// One in-flight message: the document and the page function to call back.
struct Sent {
  DocumentRef document;
  JSCValue* done;  // owned reference; null for the introduction
};

GVariant* bytes_variant(std::string_view text) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

void answer_page(JSCValue* done, std::string_view text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(done), bytes);
  g_bytes_unref(bytes);
  if (JSCValue* result = jsc_value_function_call(done, JSC_TYPE_VALUE, value, G_TYPE_NONE)) {
    g_object_unref(result);
  }
  g_object_unref(value);
}

void flush_waiting(const DocumentRef& document);

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  std::string text;
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const void* data_bytes = g_variant_get_fixed_array(parameters, &size, 1);
    text.assign(static_cast<const char*>(data_bytes), size);
  } else {
    text = std::string("0") + (error ? error->message : tavrin::gtk::kChannelUnreadable);
  }
  if (reply) g_object_unref(reply);
  g_clear_error(&error);
  if (!sent->done) {
    // The introduction: answered either way, the waiting lines may go.
    sent->document->introduced = true;
    flush_waiting(sent->document);
    return;
  }
  answer_page(sent->done, text);
  g_object_unref(sent->done);
}

void send(const DocumentRef& document, std::string_view lines, JSCValue* done) {
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&document->page));
  if (!page) {
    if (done) {
      answer_page(done, std::string("0") + tavrin::gtk::kChannelUnreadable);
      g_object_unref(done);
    }
    return;
  }
  std::string message;
  for (auto line : tavrin::app::split_batch(lines)) {
    if (!message.empty()) message += '\n';
    message += document->prefix;
    message += line;
  }
#ifdef TAVRIN_CHANNEL_PROBE
  probe_message_sent(message);
#endif
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(tavrin::gtk::kChannelMessageName, bytes_variant(message)),
      nullptr, on_answer, new Sent{document, done});
  g_object_unref(page);
}

// Introduces the document, at `uri`, to the host.
void introduce(const DocumentRef& document, const char* uri) {
  send(document, std::string("h") + (uri ? uri : ""), nullptr);
}

void flush_waiting(const DocumentRef& document) {
  auto waiting = std::move(document->waiting);
  document->waiting.clear();
  for (auto& [lines, done] : waiting) send(document, lines, done);
}

// Only calls and waits come from the page; the introduction is ours.
bool page_may_send(std::string_view lines) {
  for (auto line : tavrin::app::split_batch(lines)) {
    if (line.empty() || (line[0] != 'c' && line[0] != 'w')) return false;
  }
  return true;
}

// window.__tavrinChannel(text, done)
void channel_function(GPtrArray* arguments, gpointer data) {
  const DocumentRef& document = *static_cast<DocumentRef*>(data);
  if (arguments->len != 2) return;
  auto* text_value = static_cast<JSCValue*>(g_ptr_array_index(arguments, 0));
  auto* done = static_cast<JSCValue*>(g_ptr_array_index(arguments, 1));
  if (!jsc_value_is_string(text_value) || !jsc_value_is_function(done)) return;
  GBytes* bytes = jsc_value_to_string_as_bytes(text_value);
  gsize size = 0;
  const auto* chars = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(chars ? chars : "", size);
  g_bytes_unref(bytes);
  if (text == "h") {
    if (auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&document->page))) {
      introduce(document, webkit_web_page_get_uri(page));
      g_object_unref(page);
    }
    return;
  }
  if (!page_may_send(text)) {
    answer_page(done, "0" + std::string(tavrin::app::kMalformedMessage));
    return;
  }
  g_object_ref(done);
  if (!document->introduced) {
    document->waiting.emplace_back(std::move(text), done);
    return;
  }
  send(document, text, done);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  // Without a token the document gets no channel: its calls go unanswered.
  auto token = tavrin::app::random_hex(16);
  if (!token) return;
  auto document = std::make_shared<Document>();
  g_weak_ref_init(&document->page, page);
  document->prefix = g_key + *token;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function_variadic(
      context, tavrin::gtk::kChannelFunction, G_CALLBACK(channel_function),
      new DocumentRef(document), [](gpointer data) { delete static_cast<DocumentRef*>(data); },
      G_TYPE_NONE);
  jsc_context_set_value(context, tavrin::gtk::kChannelFunction, function);
  g_object_unref(function);
#ifdef TAVRIN_CHANNEL_PROBE
  probe_document_ready(context, page, document->prefix);
#endif
  g_object_unref(context);
  introduce(document, webkit_frame_get_uri(frame));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               GVariant* data) {
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
  g_key = g_variant_get_string(data, nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
