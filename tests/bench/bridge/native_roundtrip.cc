// The engine's native page-to-host round trip, with nothing of ours: the
// page calls a function that a web-process extension (native_extension.cc)
// gives it, the extension sends a user message, and this program replies
// to every message at once with the same string. The bridge benchmark
// measures the same page against it, in a window of the shell's size, as
// the floor of a transport that needs no second script world.
// Usage: bridge_native_roundtrip URL [WIDTH HEIGHT]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#ifndef BENCH_NATIVE_EXTENSION_DIR
#error "BENCH_NATIVE_EXTENSION_DIR names the folder of the extension module"
#endif

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    g_printerr("usage: %s URL [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const char* url = argv[1];
  int width = argc == 4 ? std::atoi(argv[2]) : 800;
  int height = argc == 4 ? std::atoi(argv[3]) : 600;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  g_signal_connect(context, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                     webkit_web_context_set_web_extensions_directory(c, BENCH_NATIVE_EXTENSION_DIR);
                   }),
                   nullptr);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer) -> gboolean {
                     webkit_user_message_send_reply(
                         message, webkit_user_message_new("bench", g_variant_new_string("ok")));
                     return TRUE;
                   }),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_main();
  return 0;
}
