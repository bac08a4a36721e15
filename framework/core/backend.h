// The seam between the portable application layer and one windowing and
// browser-engine backend (GTK + WebKitGTK, or Win32 + the system webview).
// Exactly one backend is linked into a build; make_backend() creates it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/bridge.h"
#include "framework/core/config.h"
#include "framework/core/error.h"
#include "framework/core/icon.h"

namespace tavrin::app {

// What a window is made from, resolved by the portable layer.
struct WindowSpec {
  WindowConfig config;
  std::string start_url;
  std::optional<Icon> icon;
  // Scripts added to each top-level document before the page's own, in
  // the page's script world.
  std::vector<std::string> scripts;
  // Names the per-user folders of the browser profile.
  std::string app_identifier;
  // The command channel's per-launch key; only the backend's own page end
  // of the channel, which pages cannot reach, may carry it.
  std::string channel_key;
  // The custom URL schemes the modules serve, through
  // BackendDelegate::serve_uri_scheme.
  std::vector<std::string> uri_schemes;
  // Named in the notice shown while the start page cannot be shown.
  std::string product_name;
};

// Told by the backend of what happens in the event loop; called on the
// event-loop thread only.
class BackendDelegate {
 public:
  virtual ~BackendDelegate() = default;
  virtual void on_window_closed(const std::string& label) = 0;
  // A page call the channel has vouched for: it came with the right key from
  // the top-level document of a window, whose committed URL is in `call`.
  // `reply` may be called from any thread, once.
  virtual void on_page_call(PageCall call, CallReply reply) = 0;
  // Asked before a call's arguments are parsed, so that a refused command
  // costs no parse: the text the call is refused with, or none when the
  // policy admits `command` for `caller` (on_page_call asks again).
  virtual std::optional<std::string> early_refusal(std::string_view /*command*/,
                                                   const Caller& /*caller*/) {
    return std::nullopt;
  }
  // Asked before the document of window `label` navigates to `url`: false
  // refuses the navigation, which then never reaches the network.
  virtual bool allow_navigation(const std::string& /*label*/, std::string_view /*url*/) {
    return true;
  }
  // A document of window `label` started or finished loading `url`.
  virtual void on_page_load(const std::string& /*label*/, std::string_view /*url*/,
                            PageLoadEvent /*event*/) {}
  // The web view of window `label` has been made (its first page not yet
  // asked for).
  virtual void on_webview_created(const std::string& /*label*/) {}
  // The answer for `url` of one of WindowSpec::uri_schemes, or the text
  // the request fails with.
  virtual std::expected<UriSchemeResponse, std::string> serve_uri_scheme(
      std::string_view /*scheme*/, std::string_view /*url*/) {
    return std::unexpected("no URI scheme is served");
  }
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Enters the event loop on the calling (main) thread. `on_ready` runs once
  // the loop is ready; an error from it ends the loop at once and is
  // returned. Otherwise returns the exit code once quit() is called.
  virtual std::expected<int, Error> run(
      std::function<std::expected<void, Error>()> on_ready) = 0;

  // Event-loop thread only. The error carries the reason, e.g. no display.
  virtual std::expected<void, Error> create_window(const WindowSpec& spec) = 0;

  // Destroys every window; event-loop thread only.
  virtual void close_all_windows() = 0;

  // Ends the loop with `code`; event-loop thread only.
  virtual void quit(int code) = 0;

  // Runs `task` on the event-loop thread; callable from any thread.
  virtual void post(std::function<void()> task) = 0;

  virtual bool on_loop_thread() const = 0;
};

std::unique_ptr<Backend> make_backend(BackendDelegate& delegate);

}  // namespace tavrin::app
