#include "tests/windows_check/page_events.h"

#include "framework/win32/com_handler.h"
#include "framework/win32/message_wait.h"
#include "framework/win32/runtime_string.h"
#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::windows_check {

using win32::ComPtr;
using win32::make_handler;

const char* kind_name(PageEvent::Kind kind) {
  switch (kind) {
    case PageEvent::Kind::kStarting: return "NavigationStarting";
    case PageEvent::Kind::kSourceChanged: return "SourceChanged";
    case PageEvent::Kind::kContentLoading: return "ContentLoading";
    case PageEvent::Kind::kCompleted: return "NavigationCompleted";
    case PageEvent::Kind::kProcessFailed: return "ProcessFailed";
  }
  return "?";
}

struct PageEvents::State {
  ComPtr<ICoreWebView2> webview;
  std::vector<PageEvent> events;
  EventRegistrationToken starting{}, source{}, loading{}, completed{}, failed{};
};

std::expected<void, app::Error> wait_until(const std::function<bool()>& done,
                                           const std::string& what) {
  auto waited = win32::dispatch_messages_until(done, kWaitMs);
  if (!waited) return std::unexpected(app::Error{"no " + what + " (" + waited.error().message + ")"});
  return {};
}

std::expected<std::unique_ptr<PageEvents>, app::Error> PageEvents::follow(ICoreWebView2* webview) {
  std::unique_ptr<PageEvents> events(new PageEvents);
  auto state = std::make_shared<State>();
  state->webview = ComPtr<ICoreWebView2>::share(webview);
  events->state_ = state;
  std::weak_ptr<State> weak = state;
  auto add = [weak](PageEvent event) {
    if (auto s = weak.lock()) s->events.push_back(std::move(event));
  };
  HRESULT result = webview->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [add](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            PageEvent event;
            event.kind = PageEvent::Kind::kStarting;
            LPWSTR uri = nullptr;
            BOOL redirected = FALSE;
            args->get_NavigationId(&event.navigation);
            args->get_IsRedirected(&redirected);
            if (SUCCEEDED(args->get_Uri(&uri))) event.uri = win32::take_string(uri);
            event.redirected = redirected != FALSE;
            add(std::move(event));
            return S_OK;
          }).get(),
      &state->starting);
  if (SUCCEEDED(result)) {
    result = webview->add_SourceChanged(
        make_handler<ICoreWebView2SourceChangedEventHandler>(
            [add](ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs*) -> HRESULT {
              PageEvent event;
              event.kind = PageEvent::Kind::kSourceChanged;
              event.uri = win32::source_of(sender);
              add(std::move(event));
              return S_OK;
            }).get(),
        &state->source);
  }
  if (SUCCEEDED(result)) {
    result = webview->add_ContentLoading(
        make_handler<ICoreWebView2ContentLoadingEventHandler>(
            [add](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) -> HRESULT {
              PageEvent event;
              event.kind = PageEvent::Kind::kContentLoading;
              args->get_NavigationId(&event.navigation);
              add(std::move(event));
              return S_OK;
            }).get(),
        &state->loading);
  }
  if (SUCCEEDED(result)) {
    result = webview->add_NavigationCompleted(
        make_handler<ICoreWebView2NavigationCompletedEventHandler>(
            [add](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
              PageEvent event;
              event.kind = PageEvent::Kind::kCompleted;
              BOOL success = FALSE;
              args->get_NavigationId(&event.navigation);
              args->get_IsSuccess(&success);
              args->get_WebErrorStatus(&event.status);
              event.success = success != FALSE;
              auto args2 = ComPtr<ICoreWebView2NavigationCompletedEventArgs>::share(args)
                               .query<ICoreWebView2NavigationCompletedEventArgs2>();
              if (args2) {
                int code = 0;
                if (SUCCEEDED(args2->get_HttpStatusCode(&code))) event.http_status = code;
              }
              add(std::move(event));
              return S_OK;
            }).get(),
        &state->completed);
  }
  if (SUCCEEDED(result)) {
    result = webview->add_ProcessFailed(
        make_handler<ICoreWebView2ProcessFailedEventHandler>(
            [add](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
              PageEvent event;
              event.kind = PageEvent::Kind::kProcessFailed;
              args->get_ProcessFailedKind(&event.failed_kind);
              add(std::move(event));
              return S_OK;
            }).get(),
        &state->failed);
  }
  if (FAILED(result)) {
    return std::unexpected(app::Error{"the web view's events could not be followed: " +
                                      win32::hresult_error(result).message});
  }
  return events;
}

PageEvents::~PageEvents() {
  auto& w = state_->webview;
  w->remove_NavigationStarting(state_->starting);
  w->remove_SourceChanged(state_->source);
  w->remove_ContentLoading(state_->loading);
  w->remove_NavigationCompleted(state_->completed);
  w->remove_ProcessFailed(state_->failed);
}

const std::vector<PageEvent>& PageEvents::events() const { return state_->events; }

void PageEvents::clear() { state_->events.clear(); }

std::expected<void, app::Error> PageEvents::wait_for(
    const std::function<bool(const std::vector<PageEvent>&)>& done, const std::string& what) {
  return wait_until([&] { return done(state_->events); }, what);
}

std::expected<nlohmann::json, app::Error> run_script(ICoreWebView2* webview,
                                                     const std::wstring& script) {
  struct Outcome {
    bool done = false;
    HRESULT result = S_OK;
    std::string json;
  };
  auto outcome = std::make_shared<Outcome>();
  const HRESULT started = webview->ExecuteScript(
      script.c_str(),
      make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
          [outcome](HRESULT result, LPCWSTR json) -> HRESULT {
            outcome->done = true;
            outcome->result = result;
            if (json != nullptr) outcome->json = win32::to_utf8(json);
            return S_OK;
          }).get());
  if (FAILED(started)) {
    return std::unexpected(
        app::Error{"ExecuteScript failed: " + win32::hresult_error(started).message});
  }
  if (auto waited = wait_until([&] { return outcome->done; }, "script result"); !waited) {
    return std::unexpected(waited.error());
  }
  if (FAILED(outcome->result)) {
    return std::unexpected(
        app::Error{"the script did not run: " + win32::hresult_error(outcome->result).message});
  }
  auto parsed = nlohmann::json::parse(outcome->json, nullptr, false);
  if (parsed.is_discarded()) {
    return std::unexpected(app::Error{"the script's result is not JSON: " + outcome->json});
  }
  return parsed;
}

}  // namespace tavrin::windows_check
