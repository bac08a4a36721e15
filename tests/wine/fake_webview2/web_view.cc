#include "tests/wine/fake_webview2/web_view.h"

#include <cctype>
#include <map>

#include "tests/wine/fake_webview2/addresses.h"
#include "tests/wine/fake_webview2/event_args.h"
#include "tests/wine/fake_webview2/page_scripts.h"
#include "tests/wine/fake_webview2/recorder.h"
#include "tests/wine/fake_webview2/renderer.h"
#include "tests/wine/fake_webview2/ui_queue.h"

namespace fake_webview2 {
namespace {

WebView* current_view = nullptr;

// How navigations to an address the test named end.
struct Outcome {
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  int http_status;
};
std::map<std::wstring, Outcome> outcomes;

// WebView2.idl, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
// "raised every few seconds until the renderer process has become
// responsive again".
constexpr ULONGLONG kUnresponsiveEveryMs = 5000;

// `text` as a data: URL (UTF-8, percent-encoded).
std::wstring data_url(std::wstring_view html) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "data:text/html;charset=utf-8,";
  for (unsigned char c : utf8(html)) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return wide(url);
}

// What the real runtime answers on a web view whose controller is closed.
constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// A handler for one asynchronous completion, held until it has run.
template <class Handler>
class HeldHandler {
 public:
  explicit HeldHandler(Handler* handler) : handler_(handler) { handler_->AddRef(); }
  HeldHandler(const HeldHandler& other) : handler_(other.handler_) { handler_->AddRef(); }
  HeldHandler& operator=(const HeldHandler&) = delete;
  ~HeldHandler() { handler_->Release(); }
  Handler* get() const { return handler_; }

 private:
  Handler* handler_;
};

}  // namespace

WebView::WebView() : Counted("CoreWebView2"), settings_(new Settings) { current_view = this; }

WebView::~WebView() {
  if (current_view == this) current_view = nullptr;
  settings_->Release();
}

WebView* WebView::current() { return current_view; }

void WebView::when_browser_process_ends(std::function<void()> close_controller) {
  close_controller_ = std::move(close_controller);
}

void WebView::close() {
  if (closed_) return;
  closed_ = true;
  held_.reset();
  end_renderer();
  if (current_view == this) current_view = nullptr;
  navigation_starting_.clear();
  content_loading_.clear();
  source_changed_.clear();
  navigation_completed_.clear();
  web_message_received_.clear();
  new_window_requested_.clear();
  process_failed_.clear();
  permission_requested_.clear();
  frame_navigation_starting_.clear();
}

HRESULT WebView::check_call(const char* method) const {
  if (!on_ui_thread(std::string("CoreWebView2.") + method)) return RPC_E_WRONG_THREAD;
  if (closed_) {
    record({{"call", std::string("CoreWebView2.") + method}, {"refused", "closed"}});
    return kClosed;
  }
  return S_OK;
}

HRESULT WebView::QueryInterface(REFIID iid, void** out) {
  return query_single(this, "CoreWebView2", iid, IID_ICoreWebView2, out);
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  if (HRESULT hr = check_call("get_Settings"); FAILED(hr)) return hr;
  if (settings == nullptr) return E_POINTER;
  settings_->AddRef();
  *settings = settings_;
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  if (HRESULT hr = check_call("get_Source"); FAILED(hr)) return hr;
  return copy_out(source_, uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  if (HRESULT hr = check_call("Navigate"); FAILED(hr)) return hr;
  if (uri == nullptr) return E_INVALIDARG;
  record({{"call", "CoreWebView2.Navigate"}, {"uri", utf8(uri)}});
  start_navigation(Navigation{++last_navigation_, uri, false}, false);
  return S_OK;
}

HRESULT WebView::NavigateToString(LPCWSTR html) {
  if (HRESULT hr = check_call("NavigateToString"); FAILED(hr)) return hr;
  if (html == nullptr) return E_INVALIDARG;
  record({{"call", "CoreWebView2.NavigateToString"}, {"html", utf8(html)}});
  // The navigation starts with a data: URL of the HTML (a NavigationStarting
  // handler that lets only https through cancels NavigateToString:
  // MicrosoftDocs/edge-developer#1172, on the EnsureHttps sample of the
  // "Navigation events for WebView2 apps" page), and its document's Source
  // is about:blank (WebView2.idl, ICoreWebView2::NavigateToString).
  Navigation navigation{++last_navigation_, data_url(html), false};
  navigation.source = L"about:blank";
  start_navigation(std::move(navigation), false);
  return S_OK;
}

void WebView::set_unreachable(const std::wstring& uri, bool unreachable) {
  if (unreachable) {
    outcomes[uri] = Outcome{COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0};
  } else {
    outcomes.erase(uri);
  }
  record({{"event", "unreachable"}, {"uri", utf8(uri)}, {"unreachable", unreachable}});
}

void WebView::set_outcome(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status, int http) {
  if (status == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN && http == 0) {
    outcomes.erase(uri);  // answers as it normally does again
  } else {
    outcomes[uri] = Outcome{status, http};
  }
  record({{"event", "outcome"},
          {"uri", utf8(uri)},
          {"status", static_cast<int>(status)},
          {"http_status", http}});
}

// --- navigations ---

void WebView::run_step(bool now, Step step, Navigation navigation) {
  if (now) {
    (this->*step)(navigation, true);
    return;
  }
  AddRef();
  post_to_ui([this, step, navigation = std::move(navigation)] {
    if (!closed_) (this->*step)(navigation, false);
    Release();
  });
}

void WebView::start_navigation(Navigation navigation, bool now,
                               std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> held_fails_with) {
  std::optional<Navigation> older = std::move(in_flight_);
  held_.reset();
  in_flight_ = navigation;
  if (!older) {
    run_step(now, &WebView::starting, std::move(navigation));
    return;
  }
  // A newer navigation ends the one under way with CONNECTION_ABORTED
  // (WebView2Feedback#2757: Navigate called while another navigation is
  // pending; the same status ends one replaced by a download or stopped,
  // WebView2.idl, ICoreWebView2NavigationCompletedEventArgs2::HttpStatusCode).
  older->success = false;
  older->superseded = true;
  older->http_status = 0;
  older->failure = held_fails_with.value_or(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  if (held_fails_with) {
    // Its own end was already on its way: it arrives after the newer one
    // has started.
    run_step(now, &WebView::starting, std::move(navigation));
    run_step(now, &WebView::completed, *older);
    return;
  }
  run_step(now, &WebView::completed, *older);
  run_step(now, &WebView::starting, std::move(navigation));
}

void WebView::starting(const Navigation& navigation, bool now) {
  auto* args = new NavigationStartingArgs(navigation.uri, navigation.user_initiated,
                                          navigation.redirected, navigation.id);
  navigation_starting_.raise(this, args);
  const bool cancelled = args->cancelled();
  args->Release();
  record({{"event", "NavigationStarting"},
          {"navigation", navigation.id},
          {"uri", utf8(navigation.uri)},
          {"user_initiated", navigation.user_initiated},
          {"cancelled", cancelled}});
  // Replaced by a newer one before it started: its end is on its way.
  if (!under_way(navigation)) return;
  if (cancelled) {
    Navigation failed = navigation;
    failed.success = false;
    run_step(now, &WebView::completed, failed);
    return;
  }
  Navigation going = navigation;
  if (auto it = outcomes.find(navigation.uri); it != outcomes.end()) {
    going.success = false;
    going.failure = it->second.status;
    going.http_status = it->second.http_status;
    in_flight_ = going;
    // Without an answer there is no document; with one, the server's page
    // is the document (IsSuccess is still false for a 4xx/5xx answer:
    // WebView2.idl, ICoreWebView2NavigationCompletedEventArgs::IsSuccess).
    if (going.http_status == 0) {
      run_step(now, &WebView::completed, going);
      return;
    }
  }
  const auto answer = address_answer(navigation.uri);
  if (answer && !answer->location.empty()) {
    // A redirect goes on as the same navigation: NavigationStarting again
    // with IsRedirected (WebView2.idl, ICoreWebView2::add_NavigationStarting
    // "Redirects trigger this operation as well, and the navigation id is
    // the same as the original one").
    Navigation next = going;
    next.uri = redirect_target(navigation.uri, answer->location);
    next.redirected = true;
    run_step(now, &WebView::starting, next);
    return;
  }
  if (answer && answer->http_status >= 400) {
    // An HTTP error answer is a loaded document (the server's own page)
    // whose navigation is not a success (WebView2.idl,
    // ICoreWebView2NavigationCompletedEventArgs::IsSuccess "FALSE for ...
    // HTTP server responds with 4xx"); its status is what
    // ICoreWebView2NavigationCompletedEventArgs2::HttpStatusCode reports.
    Navigation failed = going;
    failed.success = false;
    failed.failure = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    failed.http_status = answer->http_status;
    run_step(now, &WebView::commit, failed);
    return;
  }
  if (hold_ || (answer && answer->never)) {
    held_ = going;
    record({{"event", "navigation_held"}, {"navigation", navigation.id}});
    return;
  }
  run_step(now, &WebView::commit, going);
}

nlohmann::json WebView::script_ids() const {
  nlohmann::json ids = nlohmann::json::array();
  for (const Script& script : scripts_) ids.push_back(utf8(script.id));
  return ids;
}

void WebView::commit(const Navigation& navigation, bool now) {
  if (!under_way(navigation)) return;
  ++document_;
  document_alive_ = true;
  source_ = navigation.source.value_or(navigation.uri);
  // The old document's frames go with it.
  frames_.clear();
  if (hung_) {
    // The hung document is gone with its process's page.
    hung_ = false;
    record({{"event", "hang_ended"}, {"document", document_ - 1}});
  }
  ensure_renderer();
  record({{"event", "document"},
          {"document", document_},
          {"uri", utf8(source_)},
          {"navigation", navigation.id},
          {"error_page", navigation.error_page},
          {"scripts", script_ids()}});
  auto* args = new SourceChangedArgs(true);
  source_changed_.raise(this, args);
  args->Release();
  run_step(now, &WebView::content_loading, navigation);
}

void WebView::content_loading(const Navigation& navigation, bool now) {
  if (!under_way(navigation)) return;
  auto* args = new ContentLoadingArgs(navigation.id, navigation.error_page);
  content_loading_.raise(this, args);
  args->Release();
  run_step(now, &WebView::completed, navigation);
}

void WebView::completed(const Navigation& navigation, bool) {
  if (under_way(navigation)) {
    in_flight_.reset();
  } else if (!navigation.superseded) {
    return;
  }
  auto status = navigation.success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : navigation.failure;
  int http_status = navigation.http_status;
  if (navigation.success && navigation.uri.starts_with(L"http")) http_status = 200;
  auto* args = new NavigationCompletedArgs(navigation.success, status, navigation.id, http_status);
  navigation_completed_.raise(this, args);
  args->Release();
  record({{"event", "NavigationCompleted"},
          {"navigation", navigation.id},
          {"success", navigation.success},
          {"status", static_cast<int>(status)},
          {"http_status", http_status}});
}

// --- the page side ---

void WebView::page_adds_frame(const std::wstring& uri) {
  const int frame = ++last_frame_;
  frames_.insert(frame);
  // The document-created scripts run in "all top-level document and child
  // frame page navigations" (WebView2.idl,
  // ICoreWebView2::AddScriptToExecuteOnDocumentCreated), whatever the
  // frame's origin.
  record({{"event", "frame_document"},
          {"frame", frame},
          {"document", document_},
          {"uri", utf8(uri)},
          {"scripts", script_ids()}});
}

void WebView::page_posts(const PageMessage& message) {
  nlohmann::json entry = {{"event", "page_message"},
                          {"document", document_},
                          {"json", utf8(message.json)},
                          {"from_frame", message.from_frame}};
  if (message.from_frame) {
    // ICoreWebView2's WebMessageReceived is for "the top-level document of
    // the WebView"; a frame's postMessage raises the WebMessageReceived of
    // its own ICoreWebView2Frame (WebView2.idl,
    // ICoreWebView2::add_WebMessageReceived and
    // ICoreWebView2Frame2::add_WebMessageReceived).
    entry["delivered"] = false;
    entry["why"] = "frames post to their own frame object";
    if (message.frame && frames_.count(*message.frame) != 0) {
      entry["frame"] = *message.frame;
      entry["delivered_to"] = "frame";
    }
  } else if (!document_alive_) {
    entry["delivered"] = false;
    entry["why"] = "the document's process is gone";
  } else if (!settings_->web_messages_enabled()) {
    entry["delivered"] = false;
    entry["why"] = "web messages are disabled";
  } else {
    entry["delivered"] = true;
  }
  record(entry);
  if (!entry["delivered"].get<bool>()) return;
  auto* args =
      new WebMessageReceivedArgs(message.source.value_or(source_), message.json, message.text);
  web_message_received_.raise(this, args);
  args->Release();
}

void WebView::page_navigates(const std::wstring& uri, bool user_initiated, bool now,
                             std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> held_fails_with) {
  start_navigation(Navigation{++last_navigation_, uri, user_initiated}, now, held_fails_with);
}

void WebView::hold_navigations() { hold_ = true; }

void WebView::release_navigation(bool now) {
  hold_ = false;
  if (!held_) return;
  Navigation navigation = *held_;
  held_.reset();
  run_step(now, &WebView::commit, navigation);
}

void WebView::page_requests_window(const std::wstring& uri, bool user_initiated) {
  auto* args = new NewWindowRequestedArgs(uri, user_initiated);
  new_window_requested_.raise(this, args);
  const bool handled = args->handled();
  const bool given = args->new_window_given();
  args->Release();
  // Unhandled, the real runtime opens a window of its own for the page.
  record({{"event", "NewWindowRequested"},
          {"uri", utf8(uri)},
          {"handled", handled},
          {"new_window_given", given},
          {"popup_opened", !handled && !given}});
}

void WebView::process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
      kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    document_alive_ = false;
  }
  auto* args = new ProcessFailedArgs(kind);
  process_failed_.raise(this, args);
  args->Release();
  record({{"event", "ProcessFailed"}, {"kind", static_cast<int>(kind)}});
  // WebView2.idl, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
  // the WebView moves to the Closed state by itself.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    if (close_controller_) {
      close_controller_();
    } else {
      close();
    }
  }
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED && !closed_) {
    hung_ = false;
    // WebView2.idl, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    // "A new render process is created automatically and navigated to an
    // error page." The navigation is the runtime's own, for the lost
    // document's address; it replaces whatever the handlers started.
    Navigation error_page{++last_navigation_, source_, false};
    error_page.success = false;
    error_page.failure = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    error_page.error_page = true;
    start_navigation(std::move(error_page), false);
  }
}

void WebView::page_hangs(bool hung) {
  hung_ = hung;
  next_unresponsive_report_ = GetTickCount64();
  record({{"event", hung ? "hang_started" : "hang_ended"}, {"document", document_}});
  tick();
}

void WebView::tick() {
  if (!hung_ || closed_ || GetTickCount64() < next_unresponsive_report_) return;
  next_unresponsive_report_ = GetTickCount64() + kUnresponsiveEveryMs;
  process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
}

void WebView::page_requests_permission(COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated) {
  auto* args = new PermissionRequestedArgs(source_, kind, user_initiated);
  permission_requested_.raise(this, args);
  const COREWEBVIEW2_PERMISSION_STATE state = args->state();
  args->Release();
  // Left at COREWEBVIEW2_PERMISSION_STATE_DEFAULT, "the default browser
  // behavior is used, which normally prompt users for decision"
  // (WebView2.idl), and the answer is kept in the profile.
  record({{"event", "PermissionRequested"},
          {"kind", static_cast<int>(kind)},
          {"state", static_cast<int>(state)},
          {"prompted", state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT}});
}

void WebView::frame_navigates(const std::wstring& uri) {
  // WebView2.idl, ICoreWebView2::add_FrameNavigationStarting: raised when a
  // child frame is about to navigate, before the top document's events; a
  // cancelled one does not happen.
  auto* args = new NavigationStartingArgs(uri, false, false, ++last_navigation_);
  frame_navigation_starting_.raise(this, args);
  const bool cancelled = args->cancelled();
  args->Release();
  record({{"event", "FrameNavigationStarting"}, {"uri", utf8(uri)}, {"cancelled", cancelled}});
}

void WebView::file_dropped(const std::wstring& uri) {
  // AllowExternalDrop is TRUE by default (WebView2.idl,
  // ICoreWebView2Controller4::AllowExternalDrop), and a file dropped from
  // outside onto no drop zone of the page is opened as the top document,
  // as a browser opens it (WebView2Feedback#1833): the user's own
  // navigation.
  record({{"event", "file_dropped"}, {"uri", utf8(uri)}});
  start_navigation(Navigation{++last_navigation_, uri, true}, false);
}

// --- scripts and messages from the host ---

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (HRESULT hr = check_call("AddScriptToExecuteOnDocumentCreated"); FAILED(hr)) return hr;
  if (script == nullptr) return E_INVALIDARG;
  std::wstring id = L"script-" + std::to_wstring(++last_script_);
  scripts_.push_back(Script{id, script});
  record({{"call", "CoreWebView2.AddScriptToExecuteOnDocumentCreated"},
          {"id", utf8(id)},
          {"script", utf8(script)},
          {"document", document_}});
  if (handler == nullptr) return S_OK;
  HeldHandler held(handler);
  post_to_ui([held, id] {
    record({{"event", "script_added"}, {"id", utf8(id)}});
    held.get()->Invoke(S_OK, id.c_str());
  });
  return S_OK;
}

HRESULT WebView::post_to_page(const char* kind, std::wstring body) {
  const int message = ++last_host_message_;
  const int meant_for = document_;
  record({{"call", std::string("CoreWebView2.PostWebMessageAs") + kind},
          {"body", utf8(body)},
          {"message", message},
          {"document", meant_for}});
  AddRef();
  post_to_ui([this, message, meant_for] {
    // The message reaches whatever document is shown when it arrives.
    record({{"event", "host_message_delivered"},
            {"message", message},
            {"meant_for", meant_for},
            {"document", closed_ || !document_alive_ ? -1 : document_}});
    Release();
  });
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  if (HRESULT hr = check_call("PostWebMessageAsJson"); FAILED(hr)) return hr;
  if (json == nullptr) return E_INVALIDARG;
  auto parsed = nlohmann::json::parse(utf8(json), nullptr, false);
  if (parsed.is_discarded()) {
    record({{"call", "CoreWebView2.PostWebMessageAsJson"}, {"refused", "not JSON"}});
    return E_INVALIDARG;
  }
  return post_to_page("Json", json);
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  if (HRESULT hr = check_call("PostWebMessageAsString"); FAILED(hr)) return hr;
  if (text == nullptr) return E_INVALIDARG;
  return post_to_page("String", text);
}

// --- events ---

#define FAKE_WEBVIEW2_EVENT(Name, Handler, source)                                       \
  HRESULT WebView::add_##Name(Handler* handler, EventRegistrationToken* token) {         \
    if (HRESULT hr = check_call("add_" #Name); FAILED(hr)) return hr;                    \
    record({{"call", "CoreWebView2.add_" #Name}});                                       \
    return source.add(handler, token);                                                   \
  }                                                                                      \
  HRESULT WebView::remove_##Name(EventRegistrationToken token) {                         \
    if (!on_ui_thread("CoreWebView2.remove_" #Name)) return RPC_E_WRONG_THREAD;          \
    record({{"call", "CoreWebView2.remove_" #Name}});                                    \
    return source.remove(token);                                                         \
  }

FAKE_WEBVIEW2_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                    navigation_starting_)
FAKE_WEBVIEW2_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
FAKE_WEBVIEW2_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, source_changed_)
FAKE_WEBVIEW2_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                    navigation_completed_)
FAKE_WEBVIEW2_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler,
                    web_message_received_)
FAKE_WEBVIEW2_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                    new_window_requested_)
FAKE_WEBVIEW2_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
FAKE_WEBVIEW2_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
                    permission_requested_)
FAKE_WEBVIEW2_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                    frame_navigation_starting_)

#undef FAKE_WEBVIEW2_EVENT

// --- what the shell is not expected to call ---

#define FAKE_WEBVIEW2_UNEXPECTED_EVENT(Name, Handler)                                         \
  HRESULT WebView::add_##Name(Handler*, EventRegistrationToken*) {                            \
    return unexpected_call("CoreWebView2.add_" #Name);                                        \
  }                                                                                           \
  HRESULT WebView::remove_##Name(EventRegistrationToken) {                                    \
    return unexpected_call("CoreWebView2.remove_" #Name);                                     \
  }

FAKE_WEBVIEW2_UNEXPECTED_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
FAKE_WEBVIEW2_UNEXPECTED_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
FAKE_WEBVIEW2_UNEXPECTED_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
FAKE_WEBVIEW2_UNEXPECTED_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
FAKE_WEBVIEW2_UNEXPECTED_EVENT(ContainsFullScreenElementChanged,
                               ICoreWebView2ContainsFullScreenElementChangedEventHandler)
FAKE_WEBVIEW2_UNEXPECTED_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
FAKE_WEBVIEW2_UNEXPECTED_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)

#undef FAKE_WEBVIEW2_UNEXPECTED_EVENT

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) {
  return unexpected_call("CoreWebView2.RemoveScriptToExecuteOnDocumentCreated");
}
HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (HRESULT hr = check_call("ExecuteScript"); FAILED(hr)) return hr;
  return execute_script(document_, script, handler);
}
HRESULT WebView::CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                ICoreWebView2CapturePreviewCompletedHandler*) {
  return unexpected_call("CoreWebView2.CapturePreview");
}
HRESULT WebView::Reload() { return unexpected_call("CoreWebView2.Reload"); }
HRESULT WebView::CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR,
                                            ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) {
  return unexpected_call("CoreWebView2.CallDevToolsProtocolMethod");
}
HRESULT WebView::get_BrowserProcessId(UINT32*) {
  return unexpected_call("CoreWebView2.get_BrowserProcessId");
}
HRESULT WebView::get_CanGoBack(BOOL*) { return unexpected_call("CoreWebView2.get_CanGoBack"); }
HRESULT WebView::get_CanGoForward(BOOL*) { return unexpected_call("CoreWebView2.get_CanGoForward"); }
HRESULT WebView::GoBack() { return unexpected_call("CoreWebView2.GoBack"); }
HRESULT WebView::GoForward() { return unexpected_call("CoreWebView2.GoForward"); }
HRESULT WebView::GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                  ICoreWebView2DevToolsProtocolEventReceiver**) {
  return unexpected_call("CoreWebView2.GetDevToolsProtocolEventReceiver");
}
HRESULT WebView::Stop() { return unexpected_call("CoreWebView2.Stop"); }
HRESULT WebView::get_DocumentTitle(LPWSTR*) { return unexpected_call("CoreWebView2.get_DocumentTitle"); }
HRESULT WebView::AddHostObjectToScript(LPCWSTR, VARIANT*) {
  return unexpected_call("CoreWebView2.AddHostObjectToScript");
}
HRESULT WebView::RemoveHostObjectFromScript(LPCWSTR) {
  return unexpected_call("CoreWebView2.RemoveHostObjectFromScript");
}
HRESULT WebView::OpenDevToolsWindow() { return unexpected_call("CoreWebView2.OpenDevToolsWindow"); }
HRESULT WebView::get_ContainsFullScreenElement(BOOL*) {
  return unexpected_call("CoreWebView2.get_ContainsFullScreenElement");
}
HRESULT WebView::AddWebResourceRequestedFilter(const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  return unexpected_call("CoreWebView2.AddWebResourceRequestedFilter");
}
HRESULT WebView::RemoveWebResourceRequestedFilter(const LPCWSTR,
                                                  const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  return unexpected_call("CoreWebView2.RemoveWebResourceRequestedFilter");
}

}  // namespace fake_webview2
