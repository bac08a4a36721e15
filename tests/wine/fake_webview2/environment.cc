#include "tests/wine/fake_webview2/environment.h"

#include "tests/wine/fake_webview2/controller.h"
#include "tests/wine/fake_webview2/event_args.h"
#include "tests/wine/fake_webview2/process_infos.h"
#include "tests/wine/fake_webview2/recorder.h"
#include "tests/wine/fake_webview2/ui_queue.h"

namespace fake_webview2 {

Environment::Environment() : Counted("CoreWebView2Environment") {}

HRESULT Environment::QueryInterface(REFIID iid, void** out) {
  if (query_process_infos(this, iid, out) == S_OK) return S_OK;
  return query_single(this, "CoreWebView2Environment", iid, IID_ICoreWebView2Environment, out);
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!on_ui_thread("Environment.CreateCoreWebView2Controller")) return RPC_E_WRONG_THREAD;
  if (handler == nullptr) return E_POINTER;
  record({{"call", "Environment.CreateCoreWebView2Controller"},
          {"parent_is_window", IsWindow(parent) != FALSE}});
  handler->AddRef();
  AddRef();
  post_to_ui([this, parent, handler] {
    Controller* controller = IsWindow(parent) ? Controller::create(parent) : nullptr;
    HRESULT result = controller != nullptr ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    record({{"event", "controller_completed"}, {"hresult", static_cast<long>(result)}});
    handler->Invoke(result, controller);
    if (controller != nullptr) controller->Release();
    handler->Release();
    Release();
  });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                               ICoreWebView2WebResourceResponse**) {
  return unexpected_call("Environment.CreateWebResourceResponse");
}
HRESULT Environment::get_BrowserVersionString(LPWSTR*) {
  return unexpected_call("Environment.get_BrowserVersionString");
}
HRESULT Environment::add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                    EventRegistrationToken*) {
  return unexpected_call("Environment.add_NewBrowserVersionAvailable");
}
HRESULT Environment::remove_NewBrowserVersionAvailable(EventRegistrationToken) {
  return unexpected_call("Environment.remove_NewBrowserVersionAvailable");
}

}  // namespace fake_webview2
