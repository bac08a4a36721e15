// ICoreWebView2 of the fake runtime, with the documents it "shows".
//
// A document is a URL and a number: the first document the web view makes
// is number 1 (before it, "about:blank" is number 0). A navigation raises,
// each step posted to the UI thread as the real runtime does and in its
// order: NavigationStarting (a cancelled one ends in NavigationCompleted
// with OPERATION_CANCELED), then, for the new document, SourceChanged,
// ContentLoading (the document's scripts run here: recorded with their
// ids) and NavigationCompleted. One navigation is under way at a time: a
// newer one ends the older in NavigationCompleted with CONNECTION_ABORTED,
// and the older makes no document. A navigation to an address the test made
// unreachable ends after NavigationStarting in NavigationCompleted with
// CANNOT_CONNECT and no document; the test can give an address any other
// ending (an error status and an HTTP answer: with an answer, the server's
// page is a document). The test's address table (addresses.h) can also
// make a navigation redirect (NavigationStarting again, same id), answer
// with an HTTP error (a document, and a completion that is no success) or
// stay unanswered (held until a newer navigation replaces it).
// NavigateToString starts a navigation to a data: URL and makes a document
// at about:blank, as the real runtime does (the HTML is recorded). After
// the page's render process exits, the runtime navigates to an error page
// of its own; while the page hangs, it reports so every few seconds. A
// document runs in the fake's render process (renderer.h); ExecuteScript
// is answered by the test (page_scripts.h).
//
// A child frame of the top-level document has a document of its own, in
// which the document-created scripts run too (recorded with their ids);
// it lives until the top-level document is replaced. Messages the page
// posts reach WebMessageReceived from the top-level document only; a
// frame's messages never do: the real runtime delivers them to the frame's
// own object (ICoreWebView2Frame), which the shell does not subscribe to.
// Messages the host posts are recorded with the document they were meant
// for (at the call) and the one that received them (at delivery).
//
// The test drives the page side through the methods in the "page" block,
// called from the command poller on the UI thread. UI thread only.
#pragma once

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/wine/fake_webview2/counted.h"
#include "tests/wine/fake_webview2/event_source.h"
#include "tests/wine/fake_webview2/settings.h"

namespace fake_webview2 {

class WebView final : public ICoreWebView2, private Counted {
 public:
  WebView();
  ~WebView() override;

  // The web view that test commands act on (none before the first
  // controller is made, and after it is closed).
  static WebView* current();

  // The controller was closed: events stop, handlers are released, and
  // calls fail as they do on a closed web view.
  void close();
  // What closes the owning controller when the browser process ends
  // (empty: nothing, the controller is gone).
  void when_browser_process_ends(std::function<void()> close_controller);

  // --- page side, driven by the test ---
  struct PageMessage {
    std::optional<std::wstring> source;  // default: the current document's URL
    std::wstring json;                    // the message as JSON text
    std::optional<std::wstring> text;     // set when the page posted a string
    bool from_frame = false;
    std::optional<int> frame;             // which child frame, when known
  };
  void page_posts(const PageMessage& message);
  // A child frame of the top-level document gets a document at `uri`.
  void page_adds_frame(const std::wstring& uri);
  // The page (a link, a script) navigates the top-level document. `now`
  // runs every step inside this call instead of posting them.
  // `held_fails_with`: the held navigation's end was already on its way
  // with this status, and arrives after the new navigation has started.
  void page_navigates(const std::wstring& uri, bool user_initiated, bool now,
                      std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> held_fails_with = {});
  // From now on, navigations stop after NavigationStarting until released.
  void hold_navigations();
  // Lets the held navigation go on (all steps inside this call when `now`).
  void release_navigation(bool now);
  void page_requests_window(const std::wstring& uri, bool user_initiated);
  void process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // The top-level document stops responding (or responds again).
  void page_hangs(bool hung);
  // Called every few tens of milliseconds on the UI thread.
  void tick();
  void page_requests_permission(COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated);
  // A child frame of the document navigates to `uri`.
  void frame_navigates(const std::wstring& uri);
  // The user drops a file from outside onto the web view, outside any drop
  // zone of the page; `uri` is its file: URL.
  void file_dropped(const std::wstring& uri);
  // Navigations to `uri` fail from now on (or succeed again); for every
  // web view, including those not made yet.
  static void set_unreachable(const std::wstring& uri, bool unreachable);
  // Navigations to `uri` end with `status` and the HTTP answer `http`
  // (0: none) from now on; for every web view. An answer makes a document.
  static void set_outcome(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status, int http);

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                        EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) override;
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override;
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override;
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override;
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override;
  HRESULT STDMETHODCALLTYPE GoBack() override;
  HRESULT STDMETHODCALLTYPE GoForward() override;
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override;
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override;
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,
                                                     EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override;
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override;

 private:
  struct Navigation {
    UINT64 id;
    std::wstring uri;
    bool user_initiated;
    bool success = true;
    // What NavigationCompleted reports when not `success`.
    COREWEBVIEW2_WEB_ERROR_STATUS failure = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    // The server's HTTP answer, 0 when none came.
    int http_status = 0;
    // The Source of its document when that is not `uri`.
    std::optional<std::wstring> source{};
    // The runtime's own error page.
    bool error_page = false;
    // Ended by a newer navigation: its end is reported although it is no
    // longer the one under way.
    bool superseded = false;
    // Reached through a redirect (NavigationStarting's IsRedirected).
    bool redirected = false;
  };
  struct Script {
    std::wstring id;
    std::wstring text;
  };

  // Whether a host call may go on: on the UI thread and not closed.
  HRESULT check_call(const char* method) const;
  using Step = void (WebView::*)(const Navigation&, bool now);
  // Runs `step` at once when `now`, else posts it to the UI thread (where
  // it does nothing once the web view is closed).
  void run_step(bool now, Step step, Navigation navigation);
  void start_navigation(Navigation navigation, bool now,
                        std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> held_fails_with = {});
  bool under_way(const Navigation& navigation) const {
    return in_flight_ && in_flight_->id == navigation.id;
  }
  // The steps of a navigation, in order.
  void starting(const Navigation& navigation, bool now);
  void commit(const Navigation& navigation, bool now);
  void content_loading(const Navigation& navigation, bool now);
  void completed(const Navigation& navigation, bool now);
  HRESULT post_to_page(const char* kind, std::wstring body);
  // The ids of the document-created scripts, in the order they were added.
  nlohmann::json script_ids() const;

  Settings* settings_;
  std::function<void()> close_controller_;
  bool closed_ = false;
  std::wstring source_ = L"about:blank";
  int document_ = 0;
  bool document_alive_ = true;
  UINT64 last_navigation_ = 0;
  // The navigation under way, until its end is reported.
  std::optional<Navigation> in_flight_;
  bool hold_ = false;
  bool hung_ = false;
  ULONGLONG next_unresponsive_report_ = 0;
  std::optional<Navigation> held_;
  std::vector<Script> scripts_;
  int last_script_ = 0;
  // The child frames of the current top-level document, by number.
  std::set<int> frames_;
  int last_frame_ = 0;
  int last_host_message_ = 0;

  EventSource<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  EventSource<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  EventSource<ICoreWebView2SourceChangedEventHandler> source_changed_;
  EventSource<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  EventSource<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  EventSource<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  EventSource<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  EventSource<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  EventSource<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
};

}  // namespace fake_webview2
