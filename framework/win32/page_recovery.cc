#include "framework/win32/page_recovery.h"

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <chrono>
#include <optional>
#include <unordered_map>

#include "framework/core/recovery_notice.h"
#include "framework/core/recovery_policy.h"
#include "framework/win32/com_handler.h"
#include "framework/win32/com_ptr.h"
#include "framework/win32/network_watch.h"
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

// Thread timers carry no context: each armed retry is found by its id.
std::unordered_map<UINT_PTR, PageRecovery::State*>& armed_timers() {
  static std::unordered_map<UINT_PTR, PageRecovery::State*> timers;
  return timers;
}

}  // namespace

struct PageRecovery::State {
  State(ICoreWebView2* w, std::string start_url, std::string product)
      : webview(ComPtr<ICoreWebView2>::share(w)),
        policy(std::move(start_url)),
        product_name(std::move(product)) {}

  ComPtr<ICoreWebView2> webview;
  app::RecoveryPolicy policy;
  std::string product_name;
  std::unique_ptr<NetworkWatch> network;
  std::optional<EventRegistrationToken> starting, completed, failed;
  // The URL each navigation in flight started with.
  std::unordered_map<UINT64, std::string> navigations;
  UINT_PTR timer = 0;

  void cancel_retry() {
    if (!timer) return;
    KillTimer(nullptr, timer);
    armed_timers().erase(timer);
    timer = 0;
  }

  void arm_retry(std::chrono::seconds in) {
    cancel_retry();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(in).count();
    timer = SetTimer(nullptr, 0, static_cast<UINT>(ms), [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      auto& timers = armed_timers();
      auto it = timers.find(id);
      if (it == timers.end()) return;
      State* s = it->second;
      timers.erase(it);
      s->timer = 0;
      s->apply(s->policy.on_retry_due(app::RecoveryClock::now()));
    });
    if (timer) armed_timers()[timer] = this;
  }

  void apply(const app::RecoveryAction& action, std::string detail = {}) {
    using Kind = app::RecoveryAction::Kind;
    if (action.kind == Kind::kNothing) return;
    cancel_retry();
    if (action.kind == Kind::kLoadStartPage) {
      webview->Navigate(to_wide(policy.start_url()).c_str());
      return;
    }
    auto html = app::recovery_notice_html(app::RecoveryNotice{
        product_name, action.reason, std::move(detail), action.retry_in, policy.start_url()});
    webview->NavigateToString(to_wide(html).c_str());
    arm_retry(action.retry_in);
  }

  void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = FALSE;
    if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success))) return;
    auto it = navigations.find(id);
    std::string uri = it != navigations.end() ? std::move(it->second) : std::string();
    if (it != navigations.end()) navigations.erase(it);
    if (success) {
      if (source_of(webview.get()) == kNoticeUri) return;
      policy.on_page_committed();
      cancel_retry();
      return;
    }
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_WebErrorStatus(&status);
    const bool cancelled = status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    apply(policy.on_load_failed(app::LoadFailure{uri, cancelled}, app::RecoveryClock::now()),
          describe(status));
  }
};

PageRecovery::PageRecovery(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::unique_ptr<PageRecovery>, app::Error> PageRecovery::attach(
    ICoreWebView2* webview, std::string start_url, std::string product_name) {
  auto state = std::make_unique<State>(webview, std::move(start_url), std::move(product_name));
  std::unique_ptr<PageRecovery> self(new PageRecovery(std::move(state)));
  State* s = self->state_.get();
  // The handlers hold the state's address: the destructor removes them
  // before the state goes.
  EventRegistrationToken token{};
  HRESULT result = webview->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [s](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            UINT64 id = 0;
            LPWSTR uri = nullptr;
            if (args != nullptr && SUCCEEDED(args->get_NavigationId(&id)) &&
                SUCCEEDED(args->get_Uri(&uri)) && uri != nullptr) {
              s->navigations[id] = to_utf8(uri);
            }
            CoTaskMemFree(uri);
            return S_OK;
          })
          .get(),
      &token);
  if (SUCCEEDED(result)) {
    s->starting = token;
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
              if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                s->apply(s->policy.on_process_gone(app::RecoveryClock::now()));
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
  if (s.completed) s.webview->remove_NavigationCompleted(*s.completed);
  if (s.failed) s.webview->remove_ProcessFailed(*s.failed);
}

}  // namespace tavrin::win32
