// What the floor programs of the bridge benchmark share: their command
// line (URL [WIDTH HEIGHT]) and a window of that size that shows the page
// until it is closed. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace bench {

struct FloorPage {
  const char* url;
  int width;
  int height;
};

// Reads the command line and initialises GTK; false (after printing the
// usage) when the command line is wrong.
inline bool start_floor(int argc, char** argv, FloorPage& page) {
  if (argc != 2 && argc != 4) {
    g_printerr("usage: %s URL [WIDTH HEIGHT]\n", argv[0]);
    return false;
  }
  page = {argv[1], argc == 4 ? std::atoi(argv[2]) : 800, argc == 4 ? std::atoi(argv[3]) : 600};
  gtk_init(&argc, &argv);
  return true;
}

// Shows `view` in a window of the page's size, loads the page and runs the
// main loop until the window is closed.
inline void run_floor(GtkWidget* view, const FloorPage& page) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), page.width, page.height);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.url);
  gtk_main();
}

}  // namespace bench
