// The bridge tests' probe, built with the channel's web-process module into
// a variant of it that only the probe build loads (probe_main.cc). It can
// send what no page script can: raw channel messages (no key, a wrong key,
// a forged or replayed document, not bytes) through the engine, exactly as
// given. Each top-level document gets, in the page's world:
//   __tavrinProbe(text, done, asString): sends `text` with "{key}", "{key~}"
//     (the key with its last character changed), "{token}", "{own}" (key
//     and token of this document) and "{kept}" (the call kept last) put in,
//     as bytes (as a string when `asString`); done(ok, answer or error).
//   __tavrinProbeKeep(): keeps the last single call the channel sent.
//   __tavrinProbeLines(): how many lines the message that carried a call
//     titled "slow" had.
// and the event interface of the bridge test pages (probe_client.js), set
// up by kProbeScript below. Web process main thread only.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <string_view>

#include "framework/gtk/web_process/channel_module_names.h"

namespace {

std::string g_prefix;     // the current document's key and token
std::string g_last_call;  // the last single call the channel sent
std::string g_kept;
int g_slow_lines = 0;

// The page end of the probe: answers the test pages' "probe:*" events.
constexpr char kProbeScript[] = R"JS(
(() => {
  const probe = window.__tavrinProbe;
  const randomHex = (n) => Array.from(crypto.getRandomValues(new Uint8Array(n / 2)),
                                      (b) => b.toString(16).padStart(2, "0")).join("");
  document.addEventListener("probe:ping", () => document.dispatchEvent(new Event("probe:pong")));
  document.addEventListener("probe:keep", () => window.__tavrinProbeKeep());
  document.addEventListener("probe:lines", () =>
      document.dispatchEvent(new CustomEvent("probe:lines-result", {detail: window.__tavrinProbeLines()})));
  document.addEventListener("probe:send", (event) => {
    const {id, mode, body} = event.detail;
    const call = (n) => {
      const title = JSON.parse(body).args.options.title;
      return JSON.stringify({cmd: "plugin:notification|notify",
                             args: {options: {title: title + " " + n}}});
    };
    const messages = {
      "no key": "c" + body,
      "wrong key": "0".repeat(64) + randomHex(32) + "c" + body,
      "key with its last character changed": "{key~}" + randomHex(32) + "c" + body,
      "forged document": "{key}" + randomHex(32) + "c" + body,
      "forged introduction": "{key}" + randomHex(32) + "h" + location.href,
      "replay": "{kept}",
      "not text": "{own}c" + body,
      // The page's own document with good and bad lines in one message.
      "batch": () => ["{own}c" + call(1),
                      "0".repeat(64) + "{token}c" + call("wrong key"),
                      "{key}" + randomHex(32) + "c" + call("forged document"),
                      "{own}x" + call("unknown letter"),
                      "{own}c{\"cmd\": \"plugin:notification|notify\", \"args\": ",
                      "{own}c" + call(2)].join("\n"),
      // Good lines of the page's own document only.
      "good batch": () => [1, 2, 3].map((n) => "{own}c" + call(n)).join("\n"),
      // One line more than a message may carry.
      "too many lines": () => Array.from({length: 257}, (_, n) => "{own}c" + call(n + 1)).join("\n"),
    };
    const text = typeof messages[mode] === "function" ? messages[mode]() : messages[mode];
    probe(text, (ok, value) =>
        document.dispatchEvent(new CustomEvent("probe:result", {detail: {id, result: {ok, value}}})),
        mode === "not text");
  });
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string filled_in(std::string text) {
  std::string key = g_prefix.substr(0, 64);
  std::string changed = key;
  if (!changed.empty()) changed.back() = changed.back() == '0' ? '1' : '0';
  replace_all(text, "{key~}", changed);
  replace_all(text, "{key}", key);
  replace_all(text, "{token}", g_prefix.substr(64));
  replace_all(text, "{own}", g_prefix);
  replace_all(text, "{kept}", g_kept);
  return text;
}

void on_answer(GObject* page, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  std::string text = error ? error->message : "";
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(parameters, &size, 1);
    text.assign(static_cast<const char*>(bytes), size);
  }
  if (JSCValue* r = jsc_value_function_call(done, G_TYPE_BOOLEAN, reply != nullptr, G_TYPE_STRING,
                                            text.c_str(), G_TYPE_NONE)) {
    g_object_unref(r);
  }
  if (reply) g_object_unref(reply);
  g_clear_error(&error);
  g_object_unref(done);
}

void probe_send(const char* text, JSCValue* done, gboolean as_string, gpointer page) {
  std::string message = filled_in(text ? text : "");
  GVariant* parameters =
      as_string ? g_variant_new_string(message.c_str())
                : g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, message.data(), message.size(), 1);
  webkit_web_page_send_message_to_view(
      WEBKIT_WEB_PAGE(page), webkit_user_message_new(tavrin::gtk::kChannelMessageName, parameters),
      nullptr, on_answer, g_object_ref(done));
}

void set_function(JSCContext* context, const char* name, GCallback callback, gpointer data,
                  GType result, guint count, ...) {
  va_list types;
  va_start(types, count);
  GType parameters[3];
  for (guint i = 0; i < count; i++) parameters[i] = va_arg(types, GType);
  va_end(types);
  JSCValue* function =
      jsc_value_new_functionv(context, name, callback, data, nullptr, result, count, parameters);
  jsc_context_set_value(context, name, function);
  g_object_unref(function);
}

}  // namespace

void probe_document_ready(JSCContext* context, WebKitWebPage* page, const std::string& prefix) {
  g_prefix = prefix;
  set_function(context, "__tavrinProbe", G_CALLBACK(probe_send), page, G_TYPE_NONE, 3,
               G_TYPE_STRING, JSC_TYPE_VALUE, G_TYPE_BOOLEAN);
  set_function(context, "__tavrinProbeKeep", G_CALLBACK(+[](gpointer) { g_kept = g_last_call; }),
               nullptr, G_TYPE_NONE, 0);
  set_function(context, "__tavrinProbeLines", G_CALLBACK(+[](gpointer) { return g_slow_lines; }),
               nullptr, G_TYPE_INT, 0);
  if (JSCValue* r = jsc_context_evaluate(context, kProbeScript, -1)) g_object_unref(r);
}

void probe_message_sent(std::string_view message) {
  bool single = message.find('\n') == std::string_view::npos;
  if (single && message.size() > 96 && message[96] == 'c') g_last_call = message;
  if (message.find("\"title\":\"slow\"") != std::string_view::npos) {
    g_slow_lines = 1;
    for (char c : message) g_slow_lines += c == '\n';
  }
}
