// The engine's own page-to-host round trip, with nothing of ours: one
// message handler with replies in the page's world that answers every
// message at once with the same string. The bridge benchmark measures the
// same page against it, in a window of the shell's size.
// Usage: bridge_bare_roundtrip URL [WIDTH HEIGHT]
#include "tests/bench/bridge/floor_window.h"

int main(int argc, char** argv) {
  bench::FloorPage page;
  if (!bench::start_floor(argc, argv, page)) return 2;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                     JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "ok");
                     webkit_script_message_reply_return_value(reply, answer);
                     g_object_unref(answer);
                     return TRUE;
                   }),
                   nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  bench::run_floor(view, page);
  return 0;
}
