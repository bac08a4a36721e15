// Test-only program: the application layer with the shell's context and the
// dialog module, with the shell's window or (--no-window) without one. It
// reads one JSON command per line from file descriptor --commands and
// writes one JSON event per line to standard output:
//
//   {"op":"show","id":ID,"request":{message,title,kind,buttons,owner},"on":"worker"|"loop"}
//       asks the dialog service from a new worker thread (or from the
//       event-loop thread); answers {"event":"answer","id","answer","outcome"}
//       or {"event":"error","id","error":"shutting-down"|"no-dialog-module"}
//   {"op":"windows","id":ID}   {"event":"windows","id","windows":[...]}: every mapped
//       top-level window with its X id, role, title, and for message dialogs
//       the icon, text, buttons (label and screen rectangle), owner and size
//   {"op":"quit"}      ends the event loop
//
// At exit it waits for its workers, whose calls the service ends, and
// writes {"event":"exit"}.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/app.h"
#include "config/context_builder.h"
#include "page_services/dialog/dialog_args.h"
#include "page_services/dialog/dialog_module.h"

namespace {

using nlohmann::json;
namespace d = tavrin::page_services::dialog;
namespace app = tavrin::app;

std::mutex output_mutex;

void emit(const json& event) {
  std::lock_guard lock(output_mutex);
  std::fputs((event.dump() + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The request in the page form, plus "owner" (a window label).
std::expected<d::DialogRequest, std::string> read_request(const json& r) {
  if (!r.is_object() || !r.contains("message") || !r["message"].is_string()) {
    return std::unexpected(std::string("a request needs a message"));
  }
  d::DialogRequest request;
  request.message = r["message"].get<std::string>();
  if (r.contains("title")) request.title = r["title"].get<std::string>();
  if (r.contains("kind")) {
    auto kind = app::JsonRead<d::DialogKind>::read(r["kind"]);
    if (!kind) return std::unexpected(kind.error());
    request.kind = *kind;
  }
  if (r.contains("buttons")) {
    auto set = app::JsonRead<d::ButtonSet>::read(r["buttons"]);
    if (!set) return std::unexpected(set.error());
    request.buttons = *set;
  }
  if (r.contains("owner")) request.owner = app::WindowRef{r["owner"].get<std::string>()};
  return request;
}

json answer_event(const json& id, const d::DialogRequest& request,
                  const std::expected<d::DialogAnswer, d::DialogError>& answer) {
  if (!answer) {
    return {{"event", "error"},
            {"id", id},
            {"error", answer.error() == d::DialogError::kShuttingDown ? "shutting-down"
                                                                      : "no-dialog-module"}};
  }
  return {{"event", "answer"},
          {"id", id},
          {"answer", d::answer_text(*answer)},
          {"outcome", d::affirmative(*answer, request.buttons)}};
}

// --- what a window shows (event-loop thread)

void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c; c = c->next) collect(GTK_WIDGET(c->data), out);
  g_list_free(children);
}

unsigned long xid_of(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  return gdk ? gdk_x11_window_get_xid(gdk) : 0;
}

json describe(GtkWidget* window) {
  GtkWindow* w = GTK_WINDOW(window);
  const char* role = gtk_window_get_role(w);
  const char* title = gtk_window_get_title(w);
  json out{{"xid", xid_of(window)},
           {"role", role ? json(role) : json(nullptr)},
           {"title", title ? json(title) : json(nullptr)},
           {"active", static_cast<bool>(gtk_window_is_active(w))},
           {"dialog", std::strcmp(gtk_widget_get_name(window), "tavrin-message-dialog") == 0}};
  if (!out["dialog"]) return out;

  GtkWindow* owner = gtk_window_get_transient_for(w);
  out["owner"] = owner ? json(xid_of(GTK_WIDGET(owner))) : json(nullptr);
  out["modal"] = static_cast<bool>(gtk_window_get_modal(w));
  out["resizable"] = static_cast<bool>(gtk_window_get_resizable(w));
  out["size"] = {gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window)};
  GtkRequisition natural;
  gtk_widget_get_preferred_size(window, nullptr, &natural);
  out["natural"] = {natural.width, natural.height};

  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &origin_x, &origin_y);
  std::vector<GtkWidget*> widgets;
  collect(window, widgets);
  json buttons = json::array();
  for (GtkWidget* child : widgets) {
    if (GTK_IS_IMAGE(child)) {
      const char* icon = nullptr;
      gtk_image_get_icon_name(GTK_IMAGE(child), &icon, nullptr);
      out["icon"] = icon ? json(icon) : json(nullptr);
    } else if (GTK_IS_BUTTON(child)) {
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(child, window, 0, 0, &x, &y);
      const char* label = gtk_button_get_label(GTK_BUTTON(child));
      buttons.push_back({{"label", label ? label : ""},
                         {"x", origin_x + x},
                         {"y", origin_y + y},
                         {"width", gtk_widget_get_allocated_width(child)},
                         {"height", gtk_widget_get_allocated_height(child)},
                         {"focused", static_cast<bool>(gtk_widget_has_focus(child))}});
    } else if (GTK_IS_LABEL(child) && !GTK_IS_BUTTON(gtk_widget_get_parent(child))) {
      out["message"] = gtk_label_get_text(GTK_LABEL(child));
    }
  }
  out["buttons"] = std::move(buttons);
  return out;
}

json mapped_windows() {
  json list = json::array();
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    auto* widget = GTK_WIDGET(w->data);
    if (gtk_widget_get_mapped(widget)) list.push_back(describe(widget));
  }
  g_list_free(windows);
  return list;
}

// --- the probe

class Probe {
 public:
  explicit Probe(int fd) : fd_(fd) {}

  void start(const app::AppHandle& handle) {
    app_ = handle;
    std::thread([this] { read_commands(); }).detach();
  }

  // After the dialog module's own exit handling: every worker's call has
  // been ended.
  void finish() {
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers = std::move(workers_);
      stopped_ = true;
    }
    for (auto& t : workers) t.join();
    emit({{"event", "exit"}});
  }

 private:
  void read_commands() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty()) handle(line);
      }
    }
  }

  void handle(const std::string& line) {
    json command = json::parse(line, nullptr, false);
    if (command.is_discarded() || !command.is_object()) {
      emit({{"event", "bad-command"}, {"line", line}});
      return;
    }
    const std::string op = command.value("op", "");
    if (op == "show") {
      auto request = read_request(command.value("request", json::object()));
      if (!request) {
        emit({{"event", "bad-command"}, {"line", line}, {"reason", request.error()}});
        return;
      }
      show(command["id"], std::move(*request), command.value("on", "worker") == "loop");
    } else if (op == "windows") {
      app_->run_on_loop([id = command.value("id", json())] {
        emit({{"event", "windows"}, {"id", id}, {"windows", mapped_windows()}});
      });
    } else if (op == "quit") {
      app_->request_exit(0);
    } else {
      emit({{"event", "bad-command"}, {"line", line}});
    }
  }

  void show(json id, d::DialogRequest request, bool on_loop) {
    auto run = [handle = *app_, id = std::move(id), request = std::move(request)] {
      emit(answer_event(id, request, d::show(handle, request)));
    };
    if (on_loop) {
      app_->run_on_loop(std::move(run));
      return;
    }
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    workers_.emplace_back(std::move(run));
  }

  int fd_;
  std::optional<app::AppHandle> app_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
};

app::ModuleRecord probe_module(std::shared_ptr<Probe> probe) {
  app::ModuleRecord m;
  m.name = "dialog-probe";
  m.on_event = [probe](const app::AppHandle& handle, app::RunEvent event) {
    if (event == app::RunEvent::kReady) probe->start(handle);
    if (event == app::RunEvent::kExit) probe->finish();
  };
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  int fd = -1;
  bool window = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--commands" && i + 1 < args.size()) {
      fd = std::stoi(args[++i]);
    } else if (args[i] == "--no-window") {
      window = false;
    } else {
      std::fprintf(stderr, "usage: %s --commands FD [--no-window]\n", argv[0]);
      return 2;
    }
  }
  if (fd < 0) {
    std::fprintf(stderr, "%s: --commands FD is required\n", argv[0]);
    return 2;
  }
  auto context = tavrin::config::build_application_context();
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().message.c_str());
    return 2;
  }
  if (!window) context->config.windows.clear();

  auto builder = app::AppBuilder::create_default(args);
  // The dialog module first: at exit it ends the service before the probe
  // waits for its workers.
  builder.register_module(d::dialog_module());
  builder.register_module(probe_module(std::make_shared<Probe>(fd)));
  auto application = std::move(builder).build(std::move(*context));
  if (!application) {
    std::fprintf(stderr, "build: %s\n", application.error().message.c_str());
    return 2;
  }
  app::Error failure = std::move(*application).run();
  std::fprintf(stderr, "%s\n", failure.message.c_str());
  return 2;
}
