#include "tests/wine/fake_webview2/environment.h"

#include <algorithm>
#include <vector>

#include "tests/wine/fake_webview2/controller.h"
#include "tests/wine/fake_webview2/creation_faults.h"
#include "tests/wine/fake_webview2/event_args.h"
#include "tests/wine/fake_webview2/process_infos.h"
#include "tests/wine/fake_webview2/recorder.h"
#include "tests/wine/fake_webview2/ui_queue.h"

namespace fake_webview2 {
namespace {

std::vector<Environment*> live_environments;

class BrowserProcessExitedArgs final : public ICoreWebView2BrowserProcessExitedEventArgs,
                                       private Counted {
 public:
  BrowserProcessExitedArgs() : Counted("BrowserProcessExitedEventArgs") {}

  FAKE_WEBVIEW2_COUNTING
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return query_single(this, "BrowserProcessExitedEventArgs", iid,
                        IID_ICoreWebView2BrowserProcessExitedEventArgs, out);
  }
  HRESULT STDMETHODCALLTYPE
  get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override {
    return unexpected_call("BrowserProcessExitedEventArgs.get_BrowserProcessId");
  }
};

}  // namespace

Environment::Environment() : Counted("CoreWebView2Environment") {
  live_environments.push_back(this);
}

Environment::~Environment() {
  live_environments.erase(std::remove(live_environments.begin(), live_environments.end(), this),
                          live_environments.end());
}

// WebView2.idl, ICoreWebView2Environment5::add_BrowserProcessExited: raised
// for every ICoreWebView2Environment associated with the browser process
// once all of its processes have exited and released their resources (the
// user data folder included); a handler stays until removed, also across
// later browser processes of the same environment.
void Environment::browser_process_exited() {
  auto environments = live_environments;
  for (Environment* environment : environments) environment->AddRef();
  for (Environment* environment : environments) {
    auto* args = new BrowserProcessExitedArgs;
    record({{"event", "BrowserProcessExited"},
            {"handlers", environment->browser_process_exited_.size()}});
    environment->browser_process_exited_.raise(static_cast<ICoreWebView2Environment*>(environment),
                                               args);
    args->Release();
    environment->Release();
  }
}

HRESULT Environment::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (query_process_infos(this, iid, out) == S_OK) return S_OK;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2Environment) ||
      IsEqualIID(iid, IID_ICoreWebView2Environment2) ||
      IsEqualIID(iid, IID_ICoreWebView2Environment3) ||
      IsEqualIID(iid, IID_ICoreWebView2Environment4) ||
      IsEqualIID(iid, IID_ICoreWebView2Environment5)) {
    *out = static_cast<ICoreWebView2Environment5*>(this);
    AddRef();
    return S_OK;
  }
  return refuse_interface("CoreWebView2Environment", iid, out);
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
    // A refusal arrives through the completion handler, as the runtime's
    // ERROR_BUSY (0x800700AA) does while another instance's browser process
    // on the same user data folder is still ending (WebView2Feedback issues
    // 1855 and 2446), and ERROR_INVALID_STATE when that process runs with
    // other options (WebView2.idl,
    // ICoreWebView2Environment::CreateCoreWebView2Controller).
    const HRESULT refused = take_creation_refusal(CreationStep::kController);
    Controller* controller =
        FAILED(refused) || !IsWindow(parent) ? nullptr : Controller::create(parent);
    HRESULT result = controller != nullptr ? S_OK
                     : FAILED(refused)     ? refused
                                           : HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    record({{"event", "controller_completed"}, {"hresult", static_cast<long>(result)}});
    handler->Invoke(result, controller);
    if (controller != nullptr) controller->Release();
    handler->Release();
    Release();
  });
  return S_OK;
}

HRESULT Environment::add_BrowserProcessExited(
    ICoreWebView2BrowserProcessExitedEventHandler* handler, EventRegistrationToken* token) {
  if (!on_ui_thread("Environment.add_BrowserProcessExited")) return RPC_E_WRONG_THREAD;
  record({{"call", "Environment.add_BrowserProcessExited"}});
  return browser_process_exited_.add(handler, token);
}

HRESULT Environment::remove_BrowserProcessExited(EventRegistrationToken token) {
  if (!on_ui_thread("Environment.remove_BrowserProcessExited")) return RPC_E_WRONG_THREAD;
  record({{"call", "Environment.remove_BrowserProcessExited"}});
  return browser_process_exited_.remove(token);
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
HRESULT Environment::CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                              ICoreWebView2WebResourceRequest**) {
  return unexpected_call("Environment.CreateWebResourceRequest");
}
HRESULT Environment::CreateCoreWebView2CompositionController(
    HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) {
  return unexpected_call("Environment.CreateCoreWebView2CompositionController");
}
HRESULT Environment::CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) {
  return unexpected_call("Environment.CreateCoreWebView2PointerInfo");
}
HRESULT Environment::GetAutomationProviderForWindow(HWND, IUnknown**) {
  return unexpected_call("Environment.GetAutomationProviderForWindow");
}

}  // namespace fake_webview2
