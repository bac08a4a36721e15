// The engine's native page-to-host round trip, with nothing of ours: the
// page calls a function that a web-process extension (native_extension.cc)
// gives it, the extension sends a user message, and this program replies
// to every message at once with the same string. The bridge benchmark
// measures the same page against it, in a window of the shell's size, as
// the route the shell's channel takes on WebKitGTK, with nothing of ours.
// Usage: bridge_native_roundtrip URL [WIDTH HEIGHT]
#include "tests/bench/bridge/floor_window.h"

#ifndef BENCH_NATIVE_EXTENSION_DIR
#error "BENCH_NATIVE_EXTENSION_DIR names the folder of the extension module"
#endif

int main(int argc, char** argv) {
  bench::FloorPage page;
  if (!bench::start_floor(argc, argv, page)) return 2;
  WebKitWebContext* context = webkit_web_context_get_default();
  g_signal_connect(context, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                     webkit_web_context_set_web_extensions_directory(c, BENCH_NATIVE_EXTENSION_DIR);
                   }),
                   nullptr);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(
      view, "user-message-received",
      G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer) -> gboolean {
        webkit_user_message_send_reply(
            message, webkit_user_message_new("bench", g_variant_new_string("ok")));
        return TRUE;
      }),
      nullptr);
  bench::run_floor(view, page);
  return 0;
}
