#include "framework/gtk/gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <vector>

#include "framework/core/local_origin.h"
#include "framework/core/top_level_scheme.h"
#include "framework/gtk/browser_profile.h"

namespace tavrin::gtk {
namespace {

void add_page_scripts(WebKitUserContentManager* content, const app::WindowSpec& spec) {
  // Top frame only, before the page's own scripts: frames of other origins
  // inside the page must not get the host's scripts.
  for (const auto& source : spec.scripts) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
}

void set_icon(GtkWindow* window, const app::Icon& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

void apply_size(GtkWindow* window, GtkWidget* view, const app::WindowConfig& c) {
  gtk_window_set_default_size(window, static_cast<int>(c.width), static_cast<int>(c.height));
  gtk_window_set_resizable(window, c.resizable);
  GdkGeometry hints{};
  int mask = 0;
  if (c.min_width || c.min_height) {
    hints.min_width = static_cast<int>(c.min_width.value_or(0));
    hints.min_height = static_cast<int>(c.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
    // The window manager enforces the hints; the size request makes GTK's
    // own layout refuse a smaller allocation too.
    gtk_widget_set_size_request(view, hints.min_width, hints.min_height);
  }
  if (c.max_width || c.max_height) {
    hints.max_width = c.max_width ? static_cast<int>(*c.max_width) : G_MAXSHORT;
    hints.max_height = c.max_height ? static_cast<int>(*c.max_height) : G_MAXSHORT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

struct NavigationContext {
  app::BackendDelegate* delegate;
  std::string label;
  std::vector<std::string> module_schemes;
};

// The window shows the web and the modules' schemes only (a dropped file
// would otherwise replace the workspace). WebKitGTK asks here for frames'
// navigations too and does not say whose a navigation is: data: and blob:
// documents, which the page's own frames may show, are left to the engine,
// which refuses a page's top-level data: navigation itself.
bool refused_scheme(const char* uri, const NavigationContext& context) {
  if (app::is_allowed_top_level_scheme(uri, context.module_schemes)) return false;
  std::string_view text(uri);
  return !text.starts_with("data:") && !text.starts_with("blob:");
}

// The shell serves nothing on its own origin: a navigation there, in any
// frame, is refused here, so that no program listening on loopback ever
// answers for it. Every other navigation is put to the modules' hooks
// before it starts.
gboolean decide_navigation(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) return FALSE;
  const auto* context = static_cast<const NavigationContext*>(data);
  if (app::is_local_origin_navigation(uri) ||
      (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
       (refused_scheme(uri, *context) ||
        !context->delegate->allow_navigation(context->label, uri)))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The shell's permission policy is fixed: whatever the engine would ask the
// user (location, camera, microphone, clipboard, ...) is refused, without a
// prompt. The page's notification permission never comes here: the
// notification module's script answers it.
gboolean refuse_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void report_page_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return;
  const auto* context = static_cast<const NavigationContext*>(data);
  context->delegate->on_page_load(
      context->label, uri,
      event == WEBKIT_LOAD_STARTED ? app::PageLoadEvent::kStarted : app::PageLoadEvent::kFinished);
}

void answer_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* delegate = static_cast<app::BackendDelegate*>(data);
  auto answer = delegate->serve_uri_scheme(webkit_uri_scheme_request_get_scheme(request),
                                           webkit_uri_scheme_request_get_uri(request));
  if (!answer) {
    GError* error = g_error_new_literal(g_quark_from_static_string("tavrin-uri-scheme"), 1,
                                        answer.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(answer->body.size()),
                                   answer->mime_type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The context is shared by every window and a scheme is registered on it
// once; `delegate` lives as long as the application, which is as long as
// the context.
void serve_module_schemes(WebKitWebContext* context, const std::vector<std::string>& schemes,
                          app::BackendDelegate& delegate) {
  static std::set<std::string> registered;
  for (const auto& scheme : schemes) {
    if (!registered.insert(scheme).second) continue;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_scheme_request,
                                           &delegate, nullptr);
  }
}

}  // namespace

std::expected<std::unique_ptr<ShellWindow>, app::Error> ShellWindow::create(
    const app::WindowSpec& spec, app::BackendDelegate& delegate,
    std::function<void()> on_closed) {
  const auto& c = spec.config;
  std::unique_ptr<ShellWindow> self(new ShellWindow());
  self->on_closed_ = std::move(on_closed);

  auto channel = CommandChannel::attach(spec.channel_key, c.label, delegate);
  if (!channel) return std::unexpected(channel.error());
  self->channel_ = std::move(*channel);
  WebKitWebContext* web_context = shared_web_context(spec.app_identifier);
  auto page_end = CommandChannel::load_page_end(web_context, spec.channel_key, spec.app_identifier);
  if (!page_end) return std::unexpected(page_end.error());
  serve_module_schemes(web_context, spec.uri_schemes, delegate);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_page_scripts(content, spec);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (!view) return std::unexpected(app::Error{"the browser engine could not make a web view"});
  self->web_view_ = WEBKIT_WEB_VIEW(view);
  // Owned by the web view: freed when it goes, after its last signal.
  auto* navigation = new NavigationContext{&delegate, c.label, spec.uri_schemes};
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(decide_navigation), navigation,
                        +[](gpointer data, GClosure*) { delete static_cast<NavigationContext*>(data); },
                        GConnectFlags{});
  g_signal_connect(view, "load-changed", G_CALLBACK(report_page_load), navigation);
  g_signal_connect(view, "permission-request", G_CALLBACK(refuse_permission), nullptr);
  delegate.on_webview_created(c.label);
  self->channel_->follow(self->web_view_);
  self->recovery_ = std::make_unique<PageRecovery>(self->web_view_, spec.start_url, spec.product_name);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window_ = window;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, c.title.c_str());
  // The label as the window role: how the dialog service finds an owner.
  gtk_window_set_role(w, c.label.c_str());
  apply_size(w, view, c);
  if (c.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(w, c.decorations);
  gtk_window_set_deletable(w, c.closable);
  gtk_window_set_keep_above(w, c.always_on_top);
  gtk_window_set_keep_below(w, c.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(w, c.skip_taskbar);
  gtk_window_set_accept_focus(w, c.focusable);
  if (spec.icon) set_icon(w, *spec.icon);

  if (c.background_color) {
    const auto& b = *c.background_color;
    GdkRGBA rgba{b.red / 255.0, b.green / 255.0, b.blue / 255.0, b.alpha / 255.0};
    webkit_web_view_set_background_color(self->web_view_, &rgba);
  }
  WebKitSettings* settings = webkit_web_view_get_settings(self->web_view_);
  webkit_settings_set_enable_developer_extras(settings, c.devtools.value_or(false));
  webkit_settings_set_enable_javascript(settings, !c.javascript_disabled);
  if (c.user_agent) webkit_settings_set_user_agent(settings, c.user_agent->c_str());

  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<ShellWindow*>(data);
                     self->window_ = nullptr;
                     // No retry may touch the web view once it goes.
                     self->recovery_.reset();
                     if (!self->quiet_ && self->on_closed_) self->on_closed_();
                   }),
                   self.get());

  webkit_web_view_load_uri(self->web_view_, spec.start_url.c_str());
  if (c.maximized) gtk_window_maximize(w);
  if (c.fullscreen) gtk_window_fullscreen(w);
  if (c.visible) gtk_widget_show_all(window);
  return self;
}

void ShellWindow::destroy_quietly() {
  quiet_ = true;
  if (window_) gtk_widget_destroy(window_);
  window_ = nullptr;
}

ShellWindow::~ShellWindow() { destroy_quietly(); }

}  // namespace tavrin::gtk
