// The entry points WebView2Loader.dll looks for in
// <runtime folder>\EBWebView\x64\EmbeddedBrowserWebView.dll.
//
// CreateWebViewEnvironmentWithOptionsInternal is not documented; its
// arguments were found by experiment with the SDK's loader: a flag and a
// number (recorded as they come), the user data folder, the environment
// options the application passed (or null), and the loader's own
// completion handler, which hands the environment on to the application's.
// It is called on the thread that called the loader.
#include "framework/win32/webview2_compat/webview2_sdk.h"

#include "tests/wine/fake_webview2/counted.h"
#include "tests/wine/fake_webview2/creation_faults.h"
#include "tests/wine/fake_webview2/environment.h"
#include "tests/wine/fake_webview2/recorder.h"
#include "tests/wine/fake_webview2/test_commands.h"
#include "tests/wine/fake_webview2/ui_queue.h"

using namespace fake_webview2;

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool flag, int kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!start_ui_queue(poll_test_commands)) return HRESULT_FROM_WIN32(GetLastError());
  record({{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
          {"flag", flag},
          {"kind", kind},
          {"user_data_folder", user_data_folder != nullptr ? utf8(user_data_folder) : ""},
          {"options", options != nullptr}});
  if (handler == nullptr) return E_POINTER;
  // WebView2.idl, CreateCoreWebView2EnvironmentWithOptions: environment
  // creation fails with HRESULT_FROM_WIN32(ERROR_INVALID_STATE) while the
  // browser process of the same user data folder runs with other options.
  // Returned from here, the SDK's loader hands the result on to the
  // application (observed under Wine; a failure given to the loader's
  // completion handler instead makes it go on searching, and the
  // application gets HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)).
  if (const HRESULT refused = take_creation_refusal(CreationStep::kEnvironment); FAILED(refused)) {
    record({{"event", "environment_refused"}, {"hresult", static_cast<long>(refused)}});
    return refused;
  }
  auto* environment = new Environment;
  handler->AddRef();
  post_to_ui([environment, handler] {
    handler->Invoke(S_OK, environment);
    environment->Release();
    handler->Release();
  });
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  return Counted::live_objects() == 0 ? S_OK : S_FALSE;
}
