#include "framework/win32/browser.h"

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/recovery_policy.h"
#include "framework/win32/browser_profile.h"
#include "framework/win32/runtime_string.h"
#include "framework/win32/com_handler.h"
#include "framework/win32/com_ptr.h"
#include "framework/win32/command_channel.h"
#include "framework/win32/engine_refusals.h"
#include "framework/win32/message_wait.h"
#include "framework/win32/one_shot_timer.h"
#include "framework/win32/page_recovery.h"
#include "framework/win32/system_error.h"
#include "framework/win32/top_document_script.h"
#include "framework/win32/webview_runtime.h"
#include "framework/win32/webview_settings.h"
#include "framework/win32/wide.h"

namespace tavrin::win32 {
namespace {

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The runtime's first start on a machine may take a while; a runtime that
// never answers must not hold the start-up for ever. Refused attempts are
// retried within the same time.
constexpr DWORD kCreationTimeoutMs = 60'000;
// The pause before the first retry, doubled after each to the longest.
constexpr DWORD kFirstRetryPauseMs = 250;
constexpr DWORD kLongestRetryPauseMs = 4'000;

// The runtime's answers that pass by themselves: processes sharing a user
// data folder share one browser process, so a new instance (an update's
// relaunch) may meet the old one's browser process while it is still
// ending (busy) or still running with other options (invalid state).
bool worth_retrying(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_BUSY) ||
         result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

// What the runtime's completions bring. Shared with their handlers, which
// the runtime may keep and call after a failed start has given up.
struct Creation {
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  std::size_t scripts_added = 0;
  std::optional<app::Error> error;
  // The runtime's result behind `error`, when it gave one.
  HRESULT result = S_OK;

  void fail(const char* what, HRESULT outcome) {
    if (error) return;
    error = app::Error{std::string(what) + ": " + hresult_error(outcome).message};
    result = outcome;
  }
};

// The navigations that reported a start, so that only those report their
// end (a cancelled one completes too, but never started loading).
struct PageLoads {
  app::BackendDelegate* delegate;
  std::string label;
  std::vector<UINT64> started;
};

std::unexpected<app::Error> failure(const char* what, HRESULT result) {
  return std::unexpected(app::Error{std::string(what) + ": " + hresult_error(result).message});
}

class WebView2Browser final : public Browser, public std::enable_shared_from_this<WebView2Browser> {
 public:
  WebView2Browser(HWND host, const app::WindowSpec& spec, app::Backend& loop,
                  app::BackendDelegate& delegate)
      : host_(host), spec_(spec), loop_(loop), delegate_(delegate), restarts_(spec.start_url) {
    GetClientRect(host, &bounds_);
  }

  ~WebView2Browser() override { close(); }

  void set_bounds(const RECT& bounds) override {
    // Kept for a controller that does not exist yet.
    bounds_ = bounds;
    if (usable()) controller_->put_Bounds(bounds);
  }

  void move_focus() override {
    if (usable()) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  void parent_moved() override {
    if (usable()) controller_->NotifyParentWindowPositionChanged();
  }

  void set_visible(bool visible) override {
    if (visible == visible_) return;
    visible_ = visible;
    if (usable()) controller_->put_IsVisible(visible ? TRUE : FALSE);
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    cancel_restart();
    release_view();
    release_environment();
  }
  ICoreWebView2Controller* controller() const override { return controller_.get(); }
  ICoreWebView2Environment* environment() const override { return creation_->environment.get(); }

  std::expected<void, app::Error> create(const app::WindowSpec& spec, app::Backend& loop,
                                         app::BackendDelegate& delegate);

 private:
  // A controller the runtime has not closed (it closes it with its browser
  // process, before the loop has let go of it).
  bool usable() const { return controller_ && !browser_failed_; }
  std::expected<void, app::Error> wait(const std::function<bool()>& done) {
    auto waited = dispatch_messages_until(
        [&] { return closed_ || browser_failed_ || creation_->error.has_value() || done(); },
        kCreationTimeoutMs);
    if (!waited) return std::unexpected(waited.error());
    if (closed_) return std::unexpected(app::Error{"the window was closed"});
    if (browser_failed_) return std::unexpected(app::Error{"the WebView2 browser process ended"});
    if (creation_->error) return std::unexpected(*creation_->error);
    return {};
  }
  // Dispatches messages for `ms`; fails only when the loop is asked to quit.
  std::expected<void, app::Error> pause(DWORD ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    return dispatch_messages_until([&] { return closed_ || GetTickCount64() >= until; },
                                   ms + kCreationTimeoutMs);
  }
  std::expected<void, app::Error> make_controller(FARPROC entry, const std::wstring& profile);
  std::expected<void, app::Error> try_make_controller(FARPROC entry, const std::wstring& profile);
  std::expected<void, app::Error> set_up_view(const app::WindowSpec& spec, app::Backend& loop,
                                              app::BackendDelegate& delegate);
  std::expected<void, app::Error> add_scripts(const std::vector<std::string>& scripts);
  std::expected<void, app::Error> follow_navigations(const std::string& label,
                                                     app::BackendDelegate& delegate);
  std::expected<void, app::Error> follow_browser_process();
  void release_view();
  void release_environment();
  void browser_failed();
  void browser_exited();
  void restart_when_allowed();
  void cancel_restart();
  void restart();

  HWND host_;
  // What the window was made from, for a web view made again.
  app::WindowSpec spec_;
  app::Backend& loop_;
  app::BackendDelegate& delegate_;
  RECT bounds_{};
  bool visible_ = true;
  bool closed_ = false;
  // A web view is being made (create() runs).
  bool building_ = false;
  std::shared_ptr<Creation> creation_ = std::make_shared<Creation>();
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::unique_ptr<EngineRefusals> refusals_;
  std::unique_ptr<CommandChannel> channel_;
  std::unique_ptr<PageRecovery> recovery_;
  std::optional<EventRegistrationToken> new_window_token_;
  std::optional<EventRegistrationToken> starting_token_;
  std::optional<EventRegistrationToken> completed_token_;
  std::optional<EventRegistrationToken> process_failed_token_;
  std::optional<EventRegistrationToken> browser_exited_token_;
  // The runtime's browser process ended: the web view is closed, and a new
  // one is made once both of the runtime's reports (ProcessFailed and the
  // environment's BrowserProcessExited, in either order) have come.
  bool browser_failed_ = false;
  bool browser_exited_ = false;
  // New web views after a browser process ended, limited as the page's
  // reloads after its render process ended are.
  app::RecoveryPolicy restarts_;
  OneShotTimer restart_timer_;
};

std::expected<void, app::Error> WebView2Browser::create(const app::WindowSpec& spec,
                                                        app::Backend& loop,
                                                        app::BackendDelegate& delegate) {
  building_ = true;
  struct Built {
    bool& building;
    ~Built() { building = false; }
  } built{building_};
  auto runtime = installed_webview_runtime();
  if (!runtime) return std::unexpected(runtime.error());
  auto entry = webview_loader_entry();
  if (!entry) return std::unexpected(entry.error());
  auto profile = browser_profile_folder(spec.app_identifier);
  if (!profile) return std::unexpected(profile.error());

  if (auto ok = make_controller(*entry, *profile); !ok) return ok;
  environment_ = creation_->environment;
  controller_ = creation_->controller;

  if (auto ok = set_up_view(spec, loop, delegate); !ok) return ok;
  if (auto ok = follow_browser_process(); !ok) return ok;

  // One script for every new document, frames' too: it runs the channel's
  // script and then the page scripts, in their order, in the top-level
  // document only. The runtime takes it asynchronously: navigating before
  // it has completed could give the first document none of them.
  auto script = top_document_script(channel_->script(), spec.scripts);
  if (!script) return std::unexpected(script.error());
  if (auto ok = add_scripts({*script}); !ok) return ok;

  delegate.on_webview_created(spec.config.label);
  const HRESULT result = webview_->Navigate(to_wide(spec.start_url).c_str());
  if (FAILED(result)) return failure("the start page could not be opened", result);
  return {};
}

std::expected<void, app::Error> WebView2Browser::make_controller(FARPROC entry,
                                                                 const std::wstring& profile) {
  const ULONGLONG budget_end = GetTickCount64() + kCreationTimeoutMs;
  DWORD pause_ms = kFirstRetryPauseMs;
  for (;;) {
    // A fresh record each time: a late completion of a given-up attempt
    // finds its own, which nobody reads.
    creation_ = std::make_shared<Creation>();
    auto made = try_make_controller(entry, profile);
    if (made || closed_ || !worth_retrying(creation_->result)) return made;
    const ULONGLONG now = GetTickCount64();
    if (now >= budget_end) return made;
    // The runtime advises a new environment for each new attempt: the
    // refused one goes now.
    creation_ = std::make_shared<Creation>();
    if (auto paused = pause(static_cast<DWORD>(std::min<ULONGLONG>(pause_ms, budget_end - now)));
        !paused) {
      return paused;
    }
    pause_ms = std::min(pause_ms * 2, kLongestRetryPauseMs);
  }
}

std::expected<void, app::Error> WebView2Browser::try_make_controller(FARPROC entry,
                                                                     const std::wstring& profile) {
  // The installed runtime (no folder of our own); the loader still honours
  // its documented override of the browser folder.
  auto create_environment = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(entry));
  std::weak_ptr<Creation> weak = creation_;
  HRESULT result = create_environment(
      nullptr, profile.c_str(), nullptr,
      make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [weak](HRESULT outcome, ICoreWebView2Environment* environment) -> HRESULT {
            auto creation = weak.lock();
            if (!creation) return S_OK;
            if (FAILED(outcome) || environment == nullptr) {
              creation->fail("the WebView2 environment could not be made",
                             FAILED(outcome) ? outcome : E_POINTER);
            } else {
              creation->environment = ComPtr<ICoreWebView2Environment>::share(environment);
            }
            return S_OK;
          })
          .get());
  if (FAILED(result)) {
    creation_->fail("the WebView2 environment could not be made", result);
    return std::unexpected(*creation_->error);
  }
  if (auto ok = wait([&] { return bool(creation_->environment); }); !ok) return ok;

  result = creation_->environment->CreateCoreWebView2Controller(
      host_, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                 [weak](HRESULT outcome, ICoreWebView2Controller* controller) -> HRESULT {
                   auto creation = weak.lock();
                   if (!creation) {
                     // Nobody wants it any more: let it go at once.
                     if (controller != nullptr) controller->Close();
                     return S_OK;
                   }
                   if (FAILED(outcome) || controller == nullptr) {
                     creation->fail("the WebView2 controller could not be made",
                                    FAILED(outcome) ? outcome : E_POINTER);
                   } else {
                     creation->controller = ComPtr<ICoreWebView2Controller>::share(controller);
                   }
                   return S_OK;
                 })
                 .get());
  if (FAILED(result)) {
    creation_->fail("the WebView2 controller could not be made", result);
    return std::unexpected(*creation_->error);
  }
  return wait([&] { return bool(creation_->controller); });
}

std::expected<void, app::Error> WebView2Browser::set_up_view(const app::WindowSpec& spec,
                                                             app::Backend& loop,
                                                             app::BackendDelegate& delegate) {
  HRESULT result = controller_->get_CoreWebView2(webview_.put());
  if (FAILED(result) || !webview_) return failure("the WebView2 web view is missing", result);
  controller_->put_Bounds(bounds_);
  result = controller_->put_IsVisible(visible_ ? TRUE : FALSE);
  if (FAILED(result)) return failure("the WebView2 web view could not be shown", result);
  if (auto ok = apply_background(controller_.get(), spec.config); !ok) return ok;
  if (auto ok = apply_webview_settings(webview_.get(), spec.config); !ok) return ok;

  auto refusals = EngineRefusals::attach(webview_.get());
  if (!refusals) return std::unexpected(refusals.error());
  refusals_ = std::move(*refusals);

  auto channel = CommandChannel::attach(webview_.get(), spec.channel_key, spec.config.label, loop,
                                        delegate);
  if (!channel) return std::unexpected(channel.error());
  channel_ = std::move(*channel);

  // No window of the page's opens another: the request is taken and
  // nothing is given, as WebKitGTK does without a handler of its own.
  EventRegistrationToken token{};
  result = webview_->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            if (args != nullptr) args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(result)) return failure("new windows could not be refused", result);
  new_window_token_ = token;

  if (auto ok = follow_navigations(spec.config.label, delegate); !ok) return ok;

  auto recovery =
      PageRecovery::attach(webview_.get(), spec.start_url, spec.product_name, refusals_.get());
  if (!recovery) return std::unexpected(recovery.error());
  recovery_ = std::move(*recovery);
  return {};
}

std::expected<void, app::Error> WebView2Browser::add_scripts(const std::vector<std::string>& scripts) {
  std::weak_ptr<Creation> weak = creation_;
  for (const auto& source : scripts) {
    const HRESULT result = webview_->AddScriptToExecuteOnDocumentCreated(
        to_wide(source).c_str(),
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [weak](HRESULT outcome, LPCWSTR) -> HRESULT {
              auto creation = weak.lock();
              if (!creation) return S_OK;
              if (FAILED(outcome)) {
                creation->fail("a page script could not be added", outcome);
              } else {
                ++creation->scripts_added;
              }
              return S_OK;
            })
            .get());
    if (FAILED(result)) return failure("a page script could not be added", result);
  }
  return wait([&] { return creation_->scripts_added == scripts.size(); });
}

// Registered after the command channel's handlers, which have refused a
// navigation to the shell's own origin already: such a one is not put to
// the hooks.
std::expected<void, app::Error> WebView2Browser::follow_navigations(
    const std::string& label, app::BackendDelegate& delegate) {
  auto loads = std::make_shared<PageLoads>(PageLoads{&delegate, label, {}});
  EventRegistrationToken token{};
  HRESULT result = webview_->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [loads](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            BOOL cancelled = FALSE;
            LPWSTR uri = nullptr;
            UINT64 id = 0;
            if (args == nullptr || FAILED(args->get_Cancel(&cancelled)) || cancelled) return S_OK;
            if (FAILED(args->get_Uri(&uri)) || FAILED(args->get_NavigationId(&id))) {
              CoTaskMemFree(uri);
              return S_OK;
            }
            const std::string target = take_string(uri);
            if (!loads->delegate->allow_navigation(loads->label, target)) {
              args->put_Cancel(TRUE);
              return S_OK;
            }
            loads->started.push_back(id);
            loads->delegate->on_page_load(loads->label, target, app::PageLoadEvent::kStarted);
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(result)) return failure("navigations could not be followed", result);
  starting_token_ = token;
  result = webview_->add_NavigationCompleted(
      make_handler<ICoreWebView2NavigationCompletedEventHandler>(
          [loads](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args)
              -> HRESULT {
            UINT64 id = 0;
            if (sender == nullptr || args == nullptr || FAILED(args->get_NavigationId(&id))) {
              return S_OK;
            }
            auto& started = loads->started;
            auto it = std::find(started.begin(), started.end(), id);
            if (it == started.end()) return S_OK;
            started.erase(it);
            loads->delegate->on_page_load(loads->label, source_of(sender),
                                          app::PageLoadEvent::kFinished);
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(result)) return failure("navigations could not be followed", result);
  completed_token_ = token;
  return {};
}

// The runtime closes the web view when its browser process ends and the
// host has to make a new one; the environment's BrowserProcessExited tells
// when that process has let go of everything, the user data folder
// included, so that a new one can start on it.
std::expected<void, app::Error> WebView2Browser::follow_browser_process() {
  std::weak_ptr<WebView2Browser> weak = weak_from_this();
  EventRegistrationToken token{};
  HRESULT result = webview_->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind)) ||
                kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
              return S_OK;
            }
            // Not inside the runtime's own call: the web view is let go of
            // from the loop. It is closed already.
            if (auto self = weak.lock()) {
              self->browser_failed_ = true;
              self->loop_.post([weak] {
                if (auto browser = weak.lock()) browser->browser_failed();
              });
            }
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(result)) return failure("the browser process could not be followed", result);
  process_failed_token_ = token;

  // Runtimes without the event: a new web view is tried at once (refused
  // attempts are retried while the old process ends).
  auto environment = environment_.query<ICoreWebView2Environment5>();
  if (!environment) return {};
  result = environment->add_BrowserProcessExited(
      make_handler<ICoreWebView2BrowserProcessExitedEventHandler>(
          [weak](ICoreWebView2Environment*,
                 ICoreWebView2BrowserProcessExitedEventArgs*) -> HRESULT {
            if (auto self = weak.lock()) {
              self->loop_.post([weak] {
                if (auto browser = weak.lock()) browser->browser_exited();
              });
            }
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(result)) return failure("the browser process could not be followed", result);
  browser_exited_token_ = token;
  return {};
}

void WebView2Browser::release_view() {
  if (webview_ && new_window_token_) webview_->remove_NewWindowRequested(*new_window_token_);
  if (webview_ && starting_token_) webview_->remove_NavigationStarting(*starting_token_);
  if (webview_ && completed_token_) webview_->remove_NavigationCompleted(*completed_token_);
  if (webview_ && process_failed_token_) webview_->remove_ProcessFailed(*process_failed_token_);
  new_window_token_.reset();
  starting_token_.reset();
  completed_token_.reset();
  process_failed_token_.reset();
  recovery_.reset();
  channel_.reset();
  refusals_.reset();
  if (controller_) controller_->Close();
  controller_.reset();
  webview_.reset();
}

void WebView2Browser::release_environment() {
  if (environment_ && browser_exited_token_) {
    if (auto environment = environment_.query<ICoreWebView2Environment5>()) {
      environment->remove_BrowserProcessExited(*browser_exited_token_);
    }
  }
  browser_exited_token_.reset();
  environment_.reset();
}

void WebView2Browser::browser_failed() {
  // A web view being made gives up by itself (wait() sees the flag).
  if (closed_ || building_ || !browser_failed_) return;
  release_view();
  if (browser_exited_ || !browser_exited_token_) restart_when_allowed();
}

void WebView2Browser::browser_exited() {
  if (closed_ || building_) return;
  browser_exited_ = true;
  if (browser_failed_) restart_when_allowed();
}

void WebView2Browser::restart_when_allowed() {
  cancel_restart();
  const app::RecoveryAction action = restarts_.on_process_gone(app::RecoveryClock::now());
  if (action.kind == app::RecoveryAction::Kind::kLoadStartPage) {
    restart();
    return;
  }
  // Over the limit: the window stays empty until the oldest restart has
  // left the limit's window.
  // (The timer is this object's: destroying it cancels the restart.)
  restart_timer_.start(action.retry_in, [this] {
    if (restarts_.on_retry_due(app::RecoveryClock::now()).kind ==
        app::RecoveryAction::Kind::kLoadStartPage) {
      restart();
    }
  });
}

void WebView2Browser::cancel_restart() { restart_timer_.cancel(); }

void WebView2Browser::restart() {
  // The waits below dispatch the window's messages: the window may be
  // closed meanwhile, and this object must outlive them.
  auto self = shared_from_this();
  if (closed_) return;
  browser_failed_ = false;
  browser_exited_ = false;
  release_view();
  release_environment();
  auto made = create(spec_, loop_, delegate_);
  if (closed_) return;
  if (made) {
    // Typing goes on reaching the page.
    if (GetActiveWindow() == host_) move_focus();
    return;
  }
  // No new web view (yet): tried again, within the same limit.
  release_view();
  release_environment();
  browser_failed_ = false;
  restart_when_allowed();
}

}  // namespace

std::expected<std::shared_ptr<Browser>, app::Error> attach_browser(HWND host,
                                                                   const app::WindowSpec& spec,
                                                                   app::Backend& loop,
                                                                   app::BackendDelegate& delegate) {
  auto browser = std::make_shared<WebView2Browser>(host, spec, loop, delegate);
  if (auto made = browser->create(spec, loop, delegate); !made) {
    browser->close();
    return std::unexpected(made.error());
  }
  return browser;
}

}  // namespace tavrin::win32
