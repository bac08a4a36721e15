// The Linux backend: GTK 3 windows holding a WebKitGTK 4.1 web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "framework/core/backend.h"
#include "framework/gtk/gtk_window.h"
#include "framework/gtk/x11_errors.h"

namespace tavrin::app {
namespace {

// Windows take their X11 class (WM_CLASS, both parts) and their Wayland
// application id from the program name and class as they are made: both
// become the application identifier, which also names the desktop entry,
// so docks and task switchers tie the window to its launcher.
void announce_application_id(const std::string& identifier) {
  if (g_strcmp0(g_get_prgname(), identifier.c_str()) == 0) return;
  g_set_prgname(identifier.c_str());
  gdk_set_program_class(identifier.c_str());
}

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(BackendDelegate& delegate)
      : delegate_(delegate), loop_thread_(std::this_thread::get_id()) {}

  std::expected<int, Error> run(
      std::function<std::expected<void, Error>()> on_ready) override {
    loop_thread_ = std::this_thread::get_id();
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      return std::unexpected(Error{std::string("cannot open display ") +
                                   (display ? display : "(DISPLAY is not set)")});
    }
    gtk::tolerate_foreign_window_destruction();
    ready_ = std::move(on_ready);
    g_idle_add(
        [](gpointer self) -> gboolean {
          auto* backend = static_cast<GtkBackend*>(self);
          if (auto ok = backend->ready_(); !ok) {
            backend->failure_ = ok.error();
            backend->quit(101);
          }
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    if (failure_) return std::unexpected(*failure_);
    return exit_code_;
  }

  std::expected<void, Error> create_window(const WindowSpec& spec) override {
    announce_application_id(spec.app_identifier);
    auto window = gtk::ShellWindow::create(spec, delegate_, [this, label = spec.config.label] {
      delegate_.on_window_closed(label);
      // Not erased here: this runs inside the window's own destroy handler.
      post([this, label] { windows_.erase(label); });
    });
    if (!window) return std::unexpected(window.error());
    windows_[spec.config.label] = std::move(*window);
    return {};
  }

  void close_all_windows() override {
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [label, window] : windows) window->destroy_quietly();
  }

  void quit(int code) override {
    if (quitting_) return;
    quitting_ = true;
    exit_code_ = code;
    gtk_main_quit();
  }

  void post(std::function<void()> task) override {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }

 private:
  BackendDelegate& delegate_;
  std::thread::id loop_thread_;
  std::function<std::expected<void, Error>()> ready_;
  std::optional<Error> failure_;
  std::map<std::string, std::unique_ptr<gtk::ShellWindow>> windows_;
  bool quitting_ = false;
  int exit_code_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_backend(BackendDelegate& delegate) {
  return std::make_unique<GtkBackend>(delegate);
}

}  // namespace tavrin::app
