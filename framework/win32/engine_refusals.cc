#include "framework/win32/engine_refusals.h"

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <optional>
#include <string>

#include "framework/core/local_origin.h"
#include "framework/core/top_level_scheme.h"
#include "framework/win32/com_handler.h"
#include "framework/win32/com_ptr.h"
#include "framework/win32/runtime_string.h"
#include "framework/win32/system_error.h"

namespace tavrin::win32 {

struct EngineRefusals::State {
  ComPtr<ICoreWebView2> webview;
  std::optional<EventRegistrationToken> permission, starting, frame_starting;
  // Documents of the shell's own announced and not yet seen starting.
  unsigned own_documents = 0;

  void top_level_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) {
      CoTaskMemFree(uri);
      return;
    }
    const std::string target = take_string(uri);
    if (app::is_allowed_top_level_scheme(target, {})) return;
    // NavigateToString starts a navigation to a data: URL of its HTML.
    if (own_documents > 0 && target.starts_with("data:")) {
      --own_documents;
      return;
    }
    args->put_Cancel(TRUE);
  }

  static void frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    const bool has_uri = SUCCEEDED(args->get_Uri(&uri));
    if (!has_uri) CoTaskMemFree(uri);
    if (has_uri && app::is_local_origin_navigation(take_string(uri))) args->put_Cancel(TRUE);
  }
};

EngineRefusals::EngineRefusals(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::unique_ptr<EngineRefusals>, app::Error> EngineRefusals::attach(
    ICoreWebView2* webview) {
  auto state = std::make_unique<State>();
  state->webview = ComPtr<ICoreWebView2>::share(webview);
  std::unique_ptr<EngineRefusals> self(new EngineRefusals(std::move(state)));
  State* s = self->state_.get();
  // The handlers hold the state's address: the destructor removes them
  // before the state goes.
  EventRegistrationToken token{};
  HRESULT result = webview->add_PermissionRequested(
      make_handler<ICoreWebView2PermissionRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
            if (args != nullptr) args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .get(),
      &token);
  if (SUCCEEDED(result)) {
    s->permission = token;
    result = webview->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            [s](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
              if (args != nullptr) s->top_level_starting(args);
              return S_OK;
            })
            .get(),
        &token);
  }
  if (SUCCEEDED(result)) {
    s->starting = token;
    result = webview->add_FrameNavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
              if (args != nullptr) State::frame_navigation_starting(args);
              return S_OK;
            })
            .get(),
        &token);
  }
  if (FAILED(result)) {
    return std::unexpected(
        app::Error{"the web view's refusals could not be set: " + hresult_error(result).message});
  }
  s->frame_starting = token;
  return self;
}

EngineRefusals::~EngineRefusals() {
  auto& s = *state_;
  if (s.permission) s.webview->remove_PermissionRequested(*s.permission);
  if (s.starting) s.webview->remove_NavigationStarting(*s.starting);
  if (s.frame_starting) s.webview->remove_FrameNavigationStarting(*s.frame_starting);
}

void EngineRefusals::expect_own_document() { ++state_->own_documents; }

}  // namespace tavrin::win32
