// Web-process half of the engine's native page-to-host round trip: gives
// the top-level document's page world one function, benchNative(text,
// done), that sends `text` to the browser process as a user message and
// calls done(answer) with the string the browser process replies. Loaded
// by the engine into each web process of bridge_native_roundtrip; the
// engine runs every function here on the web process's main thread.
#include <webkit2/webkit-web-extension.h>

namespace {

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  const char* text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(parameters, nullptr)
                         : (error ? error->message : "");
  if (JSCValue* ignored = jsc_value_function_call(done, G_TYPE_STRING, text, G_TYPE_NONE)) {
    g_object_unref(ignored);
  }
  if (reply) g_object_unref(reply);
  g_clear_error(&error);
  g_object_unref(done);
}

// benchNative(text, done); `page` is the web page the function was made for.
void send_text(const char* text, JSCValue* done, gpointer page) {
  if (!text || !jsc_value_is_function(done)) return;
  WebKitUserMessage* message = webkit_user_message_new("bench", g_variant_new_string(text));
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), message, nullptr, on_reply,
                                       g_object_ref(done));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function =
      jsc_value_new_function(context, "benchNative", G_CALLBACK(send_text), page, nullptr,
                             G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
  jsc_context_set_value(context, "benchNative", function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
