// ExecuteScript of the fake. The fake runs no JavaScript: the test plays
// the page and gives each script's result. Each call is recorded
//   {"call": "CoreWebView2.ExecuteScript", "id": n, "script": ..., "document": d}
// and its completion handler is called, from the UI thread's queue as the
// real runtime calls it, once the test's command
//   {"do": "script_result", "id": n, "json": "<JSON text>"}
// gives the result. (WebView2.idl, ICoreWebView2::ExecuteScript: the
// result is the script's value as JSON text, "null" when it threw or had
// none; the handler runs asynchronously.) UI thread only.
#pragma once

#include "framework/win32/webview2_compat/webview2_sdk.h"

#include <string>

namespace fake_webview2 {

HRESULT execute_script(int document, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler);

// The test's result for script `id`.
void complete_script(long long id, const std::wstring& json);

}  // namespace fake_webview2
