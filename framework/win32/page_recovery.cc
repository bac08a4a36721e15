#include "framework/win32/page_recovery.h"

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <chrono>
#include <optional>
#include <unordered_map>

#include "framework/core/recovery_notice.h"
#include "framework/core/recovery_policy.h"
#include "framework/win32/com_handler.h"
#include "framework/win32/com_ptr.h"
#include "framework/win32/engine_refusals.h"
#include "framework/win32/network_watch.h"
#include "framework/win32/one_shot_timer.h"
#include "framework/win32/runtime_string.h"
#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::win32 {
namespace {

// NavigateToString's documents are about:blank.
constexpr char kNoticeUri[] = "about:blank";

// The runtime's error status in the notice's plain words.
std::string describe(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return "The server's name could not be resolved.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return "The server could not be reached.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return "The server did not answer in time.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return "The connection was lost.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return "The server's certificate was not accepted.";
    default:
      return "The page could not be loaded (error " + std::to_string(static_cast<int>(status)) + ").";
  }
}

// Ended before it was done rather than failed: by a newer navigation, by
// window.stop(), by a download, by the runtime before its own retry
// (CONNECTION_ABORTED), or by a NavigationStarting handler
// (OPERATION_CANCELED).
bool is_stopped(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  return status == COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED ||
         status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
}

// The server's HTTP answer to a navigation that did not succeed (IsSuccess
// is false for a 4xx/5xx answer too), or 0 when none came. The two
// credential statuses are answers even where the runtime cannot give the
// code.
int http_status(ICoreWebView2NavigationCompletedEventArgs* args,
                COREWEBVIEW2_WEB_ERROR_STATUS status) {
  int code = 0;
  auto args2 = ComPtr<ICoreWebView2NavigationCompletedEventArgs>::share(args)
                   .query<ICoreWebView2NavigationCompletedEventArgs2>();
  if (args2 && SUCCEEDED(args2->get_HttpStatusCode(&code)) && code != 0) return code;
  if (status == COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED) return 401;
  if (status == COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED) return 407;
  return 0;
}

}  // namespace

struct PageRecovery::State {
  State(ICoreWebView2* w, std::string start_url, std::string product, EngineRefusals* r)
      : webview(ComPtr<ICoreWebView2>::share(w)),
        policy(std::move(start_url)),
        product_name(std::move(product)),
        refusals(r) {}

  struct Navigation {
    std::string uri;
    bool error_page = false;
  };

  ComPtr<ICoreWebView2> webview;
  app::RecoveryPolicy policy;
  std::string product_name;
  EngineRefusals* refusals;
  std::unique_ptr<NetworkWatch> network;
  std::optional<EventRegistrationToken> starting, loading, completed, failed;
  // The navigations in flight, by id.
  std::unordered_map<UINT64, Navigation> navigations;
  // The navigation that started last: only its end says what the window
  // shows; an older one was replaced by it.
  std::optional<UINT64> latest;
  // The page's process ended: the runtime's own error page for the lost
  // page may still replace what was shown instead (the start page again,
  // or the notice).
  bool lost_page = false;
  std::wstring notice_html;
  OneShotTimer retry;

  void cancel_retry() { retry.cancel(); }

  void arm_retry(std::chrono::seconds in) {
    retry.start(in, [this] { apply(policy.on_retry_due(app::RecoveryClock::now())); });
  }

  void apply(const app::RecoveryAction& action, std::string detail = {}) {
    using Kind = app::RecoveryAction::Kind;
    if (action.kind == Kind::kNothing) return;
    cancel_retry();
    if (action.kind == Kind::kLoadStartPage) {
      webview->Navigate(to_wide(policy.start_url()).c_str());
      return;
    }
    notice_html = to_wide(app::recovery_notice_html(app::RecoveryNotice{
        product_name, action.reason, std::move(detail), action.retry_in, policy.start_url()}));
    show_notice();
    arm_retry(action.retry_in);
  }

  void show_notice() {
    if (refusals != nullptr) refusals->expect_own_document();
    webview->NavigateToString(notice_html.c_str());
  }

  void process_gone() {
    lost_page = true;
    apply(policy.on_process_gone(app::RecoveryClock::now()));
  }

  void navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    UINT64 id = 0;
    BOOL cancelled = FALSE;
    LPWSTR uri = nullptr;
    // A refused navigation never replaces the one under way.
    if (FAILED(args->get_Cancel(&cancelled)) || cancelled || FAILED(args->get_NavigationId(&id)) ||
        FAILED(args->get_Uri(&uri))) {
      CoTaskMemFree(uri);
      return;
    }
    // A redirect starts again under the same id.
    navigations[id].uri = take_string(uri);
    latest = id;
  }

  void content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
    UINT64 id = 0;
    BOOL error_page = FALSE;
    if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsErrorPage(&error_page))) return;
    if (auto it = navigations.find(id); it != navigations.end()) it->second.error_page = error_page;
  }

  void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = FALSE;
    if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success))) return;
    auto it = navigations.find(id);
    Navigation navigation = it != navigations.end() ? std::move(it->second) : Navigation{};
    if (it != navigations.end()) navigations.erase(it);
    // Replaced by a newer navigation: that one's end counts (the runtime
    // ends this one with CONNECTION_ABORTED or OPERATION_CANCELED).
    if (latest != id) return;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (!success) args->get_WebErrorStatus(&status);
    if (lost_page && navigation.error_page) {
      // The runtime's error page for the lost page came after the start
      // page (or the notice) was asked for: that wins.
      lost_page = false;
      if (policy.waiting()) {
        show_notice();
      } else {
        webview->Navigate(to_wide(policy.start_url()).c_str());
      }
      return;
    }
    // Until a navigation really ends: the one asked for may be the one the
    // error page replaces.
    if (success || !is_stopped(status)) lost_page = false;
    if (success) {
      if (source_of(webview.get()) == kNoticeUri) return;
      policy.on_page_committed();
      cancel_retry();
      return;
    }
    app::LoadFailure failure{std::move(navigation.uri), is_stopped(status),
                             http_status(args, status)};
    apply(policy.on_load_failed(failure, app::RecoveryClock::now()), describe(status));
  }
};

PageRecovery::PageRecovery(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::unique_ptr<PageRecovery>, app::Error> PageRecovery::attach(
    ICoreWebView2* webview, std::string start_url, std::string product_name,
    EngineRefusals* refusals) {
  auto state =
      std::make_unique<State>(webview, std::move(start_url), std::move(product_name), refusals);
  std::unique_ptr<PageRecovery> self(new PageRecovery(std::move(state)));
  State* s = self->state_.get();
  // The handlers hold the state's address: the destructor removes them
  // before the state goes.
  EventRegistrationToken token{};
  HRESULT result = webview->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [s](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            if (args != nullptr) s->navigation_starting(args);
            return S_OK;
          })
          .get(),
      &token);
  if (SUCCEEDED(result)) {
    s->starting = token;
    result = webview->add_ContentLoading(
        make_handler<ICoreWebView2ContentLoadingEventHandler>(
            [s](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) -> HRESULT {
              if (args != nullptr) s->content_loading(args);
              return S_OK;
            })
            .get(),
        &token);
  }
  if (SUCCEEDED(result)) {
    s->loading = token;
    result = webview->add_NavigationCompleted(
        make_handler<ICoreWebView2NavigationCompletedEventHandler>(
            [s](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
              if (args != nullptr) s->navigation_completed(args);
              return S_OK;
            })
            .get(),
        &token);
  }
  if (SUCCEEDED(result)) {
    s->completed = token;
    result = webview->add_ProcessFailed(
        make_handler<ICoreWebView2ProcessFailedEventHandler>(
            [s](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
              // The web view outlives its render process and may navigate
              // again; a frame's or a helper's end leaves the page running.
              if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) s->process_gone();
              // Raised again every few seconds while the page hangs; one
              // hung long enough is given up as a lost one is (the runtime
              // leaves it to the host to reload or navigate away).
              if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                s->apply(s->policy.on_unresponsive(app::RecoveryClock::now()));
              }
              return S_OK;
            })
            .get(),
        &token);
  }
  if (FAILED(result)) {
    return std::unexpected(app::Error{"the window's recovery could not follow the web view: " +
                                      hresult_error(result).message});
  }
  s->failed = token;
  // Without the system's connectivity events the timed retries still run.
  if (auto network = NetworkWatch::start(
          [s] { s->apply(s->policy.on_network_available()); })) {
    s->network = std::move(*network);
  }
  return self;
}

PageRecovery::~PageRecovery() {
  auto& s = *state_;
  s.cancel_retry();
  s.network.reset();
  if (s.starting) s.webview->remove_NavigationStarting(*s.starting);
  if (s.loading) s.webview->remove_ContentLoading(*s.loading);
  if (s.completed) s.webview->remove_NavigationCompleted(*s.completed);
  if (s.failed) s.webview->remove_ProcessFailed(*s.failed);
}

}  // namespace tavrin::win32
