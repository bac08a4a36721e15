#include "framework/gtk/page_recovery.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "framework/core/recovery_notice.h"
#include "framework/gtk/gobject_ref.h"

namespace tavrin::gtk {
namespace {

// The notice is loaded with no base URL: its document is about:blank, an
// origin the permission policy refuses, and never the failed URL.
constexpr char kNoticeUri[] = "about:blank";

bool is_cancellation(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

void remove_source(guint& id) {
  if (id) g_source_remove(id);
  id = 0;
}

}  // namespace

struct PageRecovery::State {
  WebKitWebView* view = nullptr;
  GRef<WebKitWebView> keep_view;
  app::RecoveryPolicy policy;
  std::string product_name;
  GNetworkMonitor* monitor = nullptr;
  gulong failed_signal = 0, changed_signal = 0, gone_signal = 0, network_signal = 0;
  guint retry_timer = 0;
  guint notice_idle = 0;
  app::RecoveryNotice pending_notice;

  State(WebKitWebView* v, std::string start_url, std::string product)
      : view(v), keep_view(add_ref(v)), policy(std::move(start_url)), product_name(std::move(product)) {}

  void apply(const app::RecoveryAction& action, std::string detail = {}) {
    using Kind = app::RecoveryAction::Kind;
    if (action.kind == Kind::kNothing) return;
    remove_source(retry_timer);
    remove_source(notice_idle);
    if (action.kind == Kind::kLoadStartPage) {
      webkit_web_view_load_uri(view, policy.start_url().c_str());
      return;
    }
    pending_notice = app::RecoveryNotice{product_name, action.reason, std::move(detail),
                                         action.retry_in, policy.start_url()};
    // Not from inside the engine's signal: the failed load is still being
    // torn down there.
    notice_idle = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* s = static_cast<State*>(data);
          s->notice_idle = 0;
          webkit_web_view_load_html(s->view, app::recovery_notice_html(s->pending_notice).c_str(),
                                    nullptr);
          return G_SOURCE_REMOVE;
        },
        this);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(action.retry_in).count();
    retry_timer = g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer data) -> gboolean {
          auto* s = static_cast<State*>(data);
          s->retry_timer = 0;
          s->apply(s->policy.on_retry_due(app::RecoveryClock::now()));
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

PageRecovery::PageRecovery(WebKitWebView* view, std::string start_url, std::string product_name)
    : state_(std::make_unique<State>(view, std::move(start_url), std::move(product_name))) {
  auto* s = state_.get();
  s->failed_signal = g_signal_connect(
      view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                     gpointer data) -> gboolean {
        auto* s = static_cast<State*>(data);
        auto action = s->policy.on_load_failed(
            app::LoadFailure{uri ? uri : "", is_cancellation(error)}, app::RecoveryClock::now());
        if (action.kind == app::RecoveryAction::Kind::kNothing) return FALSE;
        s->apply(action, error ? error->message : "");
        return TRUE;  // no engine error page
      }),
      s);
  s->changed_signal = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        const char* uri = webkit_web_view_get_uri(v);
        if (uri && std::string_view(uri) == kNoticeUri) return;
        auto* s = static_cast<State*>(data);
        s->policy.on_page_committed();
        remove_source(s->retry_timer);
      }),
      s);
  s->gone_signal = g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* s = static_cast<State*>(data);
        s->apply(s->policy.on_process_gone(app::RecoveryClock::now()));
      }),
      s);
  s->monitor = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
  s->network_signal = g_signal_connect(
      s->monitor, "network-changed", G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
        if (!available) return;
        auto* s = static_cast<State*>(data);
        s->apply(s->policy.on_network_available());
      }),
      s);
}

PageRecovery::~PageRecovery() {
  auto& s = *state_;
  remove_source(s.retry_timer);
  remove_source(s.notice_idle);
  g_signal_handler_disconnect(s.monitor, s.network_signal);
  g_object_unref(s.monitor);
  g_signal_handler_disconnect(s.view, s.failed_signal);
  g_signal_handler_disconnect(s.view, s.changed_signal);
  g_signal_handler_disconnect(s.view, s.gone_signal);
}

}  // namespace tavrin::gtk
