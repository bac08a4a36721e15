#include "framework/win32/command_channel.h"

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <optional>

#include "framework/core/channel_key.h"
#include "framework/core/local_origin.h"
#include "framework/core/posted_channel.h"
#include "framework/win32/tavrin_win32_backend_embedded.h"
#include "framework/win32/com_handler.h"
#include "framework/win32/com_ptr.h"
#include "framework/win32/runtime_string.h"
#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::win32 {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

struct CommandChannel::Subscriptions {
  ComPtr<ICoreWebView2> webview;
  std::shared_ptr<app::PostedChannel> channel;
  // Filled only once the handler is registered: a token of zero may be
  // another registration's.
  std::optional<EventRegistrationToken> message, starting, source, loading, completed, failed;

  ~Subscriptions() {
    if (message) webview->remove_WebMessageReceived(*message);
    if (starting) webview->remove_NavigationStarting(*starting);
    if (source) webview->remove_SourceChanged(*source);
    if (loading) webview->remove_ContentLoading(*loading);
    if (completed) webview->remove_NavigationCompleted(*completed);
    if (failed) webview->remove_ProcessFailed(*failed);
  }
};

std::expected<std::unique_ptr<CommandChannel>, app::Error> CommandChannel::attach(
    ICoreWebView2* webview, const std::string& key_text, std::string window_label,
    app::Backend& loop, app::BackendDelegate& delegate) {
  auto key = app::ChannelKey::from_text(key_text);
  if (!key) return std::unexpected(app::Error{"the command channel has no valid key"});

  auto view = ComPtr<ICoreWebView2>::share(webview);
  app::PostedChannel::Engine engine{
      [view](std::string text) { view->PostWebMessageAsString(to_wide(text).c_str()); },
      [&loop](std::function<void()> task) { loop.post(std::move(task)); },
      [&loop] { return loop.on_loop_thread(); }};
  auto channel = std::make_shared<app::PostedChannel>(std::move(*key), std::move(window_label),
                                                      delegate, std::move(engine));
  std::weak_ptr<app::PostedChannel> weak = channel;

  std::unique_ptr<CommandChannel> self(new CommandChannel());
  self->subscriptions_ = std::make_unique<Subscriptions>();
  Subscriptions& s = *self->subscriptions_;
  s.webview = view;
  s.channel = channel;

  EventRegistrationToken token{};
  HRESULT result = webview->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            auto channel = weak.lock();
            if (!channel || args == nullptr) return S_OK;
            LPWSTR text = nullptr;
            // Anything but a string is not a channel message.
            if (FAILED(args->TryGetWebMessageAsString(&text))) {
              CoTaskMemFree(text);
              return S_OK;
            }
            std::string message = take_string(text);
            LPWSTR sender = nullptr;
            if (FAILED(args->get_Source(&sender))) {
              CoTaskMemFree(sender);
              return S_OK;
            }
            channel->receive(message, take_string(sender));
            return S_OK;
          })
          .get(),
      &token);
  if (SUCCEEDED(result)) s.message = token;
  if (SUCCEEDED(result)) {
    result = webview->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
              // The shell serves nothing on its own origin: no program
              // listening on loopback may answer for it.
              LPWSTR uri = nullptr;
              const bool has_uri = args != nullptr && SUCCEEDED(args->get_Uri(&uri));
              if (has_uri && app::is_local_origin_navigation(take_string(uri))) {
                args->put_Cancel(TRUE);
                return S_OK;
              }
              if (!has_uri) CoTaskMemFree(uri);
              auto channel = weak.lock();
              UINT64 id = 0;
              if (channel && args != nullptr && SUCCEEDED(args->get_NavigationId(&id))) {
                channel->navigation_started(id);
              }
              // Every other navigation goes ahead, as on the other
              // platforms; the pages' own scripts send links elsewhere
              // where they must.
              return S_OK;
            })
            .get(),
        &token);
    if (SUCCEEDED(result)) s.starting = token;
  }
  if (SUCCEEDED(result)) {
    result = webview->add_SourceChanged(
        make_handler<ICoreWebView2SourceChangedEventHandler>(
            [weak](ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs* args) -> HRESULT {
              auto channel = weak.lock();
              BOOL new_document = FALSE;
              if (channel && sender != nullptr && args != nullptr &&
                  SUCCEEDED(args->get_IsNewDocument(&new_document))) {
                channel->source_changed(new_document != FALSE, source_of(sender));
              }
              return S_OK;
            })
            .get(),
        &token);
    if (SUCCEEDED(result)) s.source = token;
  }
  if (SUCCEEDED(result)) {
    result = webview->add_ContentLoading(
        make_handler<ICoreWebView2ContentLoadingEventHandler>(
            [weak](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) -> HRESULT {
              auto channel = weak.lock();
              UINT64 id = 0;
              if (channel && sender != nullptr && args != nullptr &&
                  SUCCEEDED(args->get_NavigationId(&id))) {
                channel->content_loading(id, source_of(sender));
              }
              return S_OK;
            })
            .get(),
        &token);
    if (SUCCEEDED(result)) s.loading = token;
  }
  if (SUCCEEDED(result)) {
    result = webview->add_NavigationCompleted(
        make_handler<ICoreWebView2NavigationCompletedEventHandler>(
            [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
              auto channel = weak.lock();
              UINT64 id = 0;
              if (channel && args != nullptr && SUCCEEDED(args->get_NavigationId(&id))) {
                channel->navigation_completed(id);
              }
              return S_OK;
            })
            .get(),
        &token);
    if (SUCCEEDED(result)) s.completed = token;
  }
  if (SUCCEEDED(result)) {
    result = webview->add_ProcessFailed(
        make_handler<ICoreWebView2ProcessFailedEventHandler>(
            [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
              auto channel = weak.lock();
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              if (!channel || args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) {
                return S_OK;
              }
              // Only these take the top-level document with them; a frame's
              // or a helper process's failure leaves it running.
              if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ||
                  kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                channel->documents_lost();
              }
              return S_OK;
            })
            .get(),
        &token);
    if (SUCCEEDED(result)) s.failed = token;
  }
  if (FAILED(result)) {
    return std::unexpected(app::Error{"the command channel could not follow the web view: " +
                                      hresult_error(result).message});
  }

  self->script_ = std::string(embedded::kChannelScript);
  replace_all(self->script_, "@CHANNEL_KEY@", key_text);
  return self;
}

CommandChannel::~CommandChannel() = default;

}  // namespace tavrin::win32
