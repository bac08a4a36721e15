#include "framework/win32/browser.h"

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/win32/browser_profile.h"
#include "framework/win32/runtime_string.h"
#include "framework/win32/com_handler.h"
#include "framework/win32/com_ptr.h"
#include "framework/win32/command_channel.h"
#include "framework/win32/message_wait.h"
#include "framework/win32/page_recovery.h"
#include "framework/win32/system_error.h"
#include "framework/win32/webview_runtime.h"
#include "framework/win32/webview_settings.h"
#include "framework/win32/wide.h"

namespace tavrin::win32 {
namespace {

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The runtime's first start on a machine may take a while; a runtime that
// never answers must not hold the start-up for ever.
constexpr DWORD kCreationTimeoutMs = 60'000;

// What the runtime's completions bring. Shared with their handlers, which
// the runtime may keep and call after a failed start has given up.
struct Creation {
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  std::size_t scripts_added = 0;
  std::optional<app::Error> error;

  void fail(const char* what, HRESULT result) {
    if (!error) error = app::Error{std::string(what) + ": " + hresult_error(result).message};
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

class WebView2Browser final : public Browser {
 public:
  explicit WebView2Browser(HWND host) : host_(host) { GetClientRect(host, &bounds_); }

  ~WebView2Browser() override {
    if (webview_ && new_window_token_) webview_->remove_NewWindowRequested(*new_window_token_);
    if (webview_ && starting_token_) webview_->remove_NavigationStarting(*starting_token_);
    if (webview_ && completed_token_) webview_->remove_NavigationCompleted(*completed_token_);
    recovery_.reset();
    channel_.reset();
    if (controller_) controller_->Close();
  }

  void set_bounds(const RECT& bounds) override {
    // Kept for a controller that does not exist yet.
    bounds_ = bounds;
    if (controller_) controller_->put_Bounds(bounds);
  }
  ICoreWebView2Controller* controller() const override { return controller_.get(); }
  ICoreWebView2Environment* environment() const override { return creation_->environment.get(); }

  std::expected<void, app::Error> create(const app::WindowSpec& spec, app::Backend& loop,
                                         app::BackendDelegate& delegate);

 private:
  std::expected<void, app::Error> wait(const std::function<bool()>& done) {
    auto waited = dispatch_messages_until(
        [&] { return creation_->error.has_value() || done(); }, kCreationTimeoutMs);
    if (!waited) return std::unexpected(waited.error());
    if (creation_->error) return std::unexpected(*creation_->error);
    return {};
  }
  std::expected<void, app::Error> set_up_view(const app::WindowSpec& spec, app::Backend& loop,
                                              app::BackendDelegate& delegate);
  std::expected<void, app::Error> add_scripts(const std::vector<std::string>& scripts);
  std::expected<void, app::Error> follow_navigations(const std::string& label,
                                                     app::BackendDelegate& delegate);

  HWND host_;
  RECT bounds_{};
  std::shared_ptr<Creation> creation_ = std::make_shared<Creation>();
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::unique_ptr<CommandChannel> channel_;
  std::unique_ptr<PageRecovery> recovery_;
  std::optional<EventRegistrationToken> new_window_token_;
  std::optional<EventRegistrationToken> starting_token_;
  std::optional<EventRegistrationToken> completed_token_;
};

std::expected<void, app::Error> WebView2Browser::create(const app::WindowSpec& spec,
                                                        app::Backend& loop,
                                                        app::BackendDelegate& delegate) {
  auto runtime = installed_webview_runtime();
  if (!runtime) return std::unexpected(runtime.error());
  auto entry = webview_loader_entry();
  if (!entry) return std::unexpected(entry.error());
  auto profile = browser_profile_folder(spec.app_identifier);
  if (!profile) return std::unexpected(profile.error());

  // The installed runtime (no folder of our own); the loader still honours
  // its documented override of the browser folder.
  auto create_environment = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(*entry));
  std::weak_ptr<Creation> weak = creation_;
  HRESULT result = create_environment(
      nullptr, profile->c_str(), nullptr,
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
  if (FAILED(result)) return failure("the WebView2 environment could not be made", result);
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
  if (FAILED(result)) return failure("the WebView2 controller could not be made", result);
  if (auto ok = wait([&] { return bool(creation_->controller); }); !ok) return ok;
  controller_ = creation_->controller;

  if (auto ok = set_up_view(spec, loop, delegate); !ok) return ok;

  // The channel's script first, then the page scripts in their order. The
  // runtime takes them asynchronously: navigating before every one has
  // completed could give the first document only some of them.
  std::vector<std::string> scripts{channel_->script()};
  scripts.insert(scripts.end(), spec.scripts.begin(), spec.scripts.end());
  if (auto ok = add_scripts(scripts); !ok) return ok;

  delegate.on_webview_created(spec.config.label);
  result = webview_->Navigate(to_wide(spec.start_url).c_str());
  if (FAILED(result)) return failure("the start page could not be opened", result);
  return {};
}

std::expected<void, app::Error> WebView2Browser::set_up_view(const app::WindowSpec& spec,
                                                             app::Backend& loop,
                                                             app::BackendDelegate& delegate) {
  HRESULT result = controller_->get_CoreWebView2(webview_.put());
  if (FAILED(result) || !webview_) return failure("the WebView2 web view is missing", result);
  controller_->put_Bounds(bounds_);
  result = controller_->put_IsVisible(TRUE);
  if (FAILED(result)) return failure("the WebView2 web view could not be shown", result);
  if (auto ok = apply_background(controller_.get(), spec.config); !ok) return ok;
  if (auto ok = apply_webview_settings(webview_.get(), spec.config); !ok) return ok;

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

  auto recovery = PageRecovery::attach(webview_.get(), spec.start_url, spec.product_name);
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

}  // namespace

std::expected<std::unique_ptr<Browser>, app::Error> attach_browser(HWND host,
                                                                   const app::WindowSpec& spec,
                                                                   app::Backend& loop,
                                                                   app::BackendDelegate& delegate) {
  auto browser = std::make_unique<WebView2Browser>(host);
  if (auto made = browser->create(spec, loop, delegate); !made) return std::unexpected(made.error());
  return browser;
}

}  // namespace tavrin::win32
