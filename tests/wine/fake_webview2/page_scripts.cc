#include "tests/wine/fake_webview2/page_scripts.h"

#include <map>

#include "tests/wine/fake_webview2/recorder.h"
#include "tests/wine/fake_webview2/ui_queue.h"

namespace fake_webview2 {
namespace {

long long last_script = 0;
// The handlers of scripts whose result has not come yet, each with one
// reference.
std::map<long long, ICoreWebView2ExecuteScriptCompletedHandler*> waiting;

}  // namespace

HRESULT execute_script(int document, LPCWSTR script,
                       ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (script == nullptr) return E_INVALIDARG;
  const long long id = ++last_script;
  record({{"call", "CoreWebView2.ExecuteScript"},
          {"id", id},
          {"script", utf8(script)},
          {"document", document}});
  if (handler != nullptr) {
    handler->AddRef();
    waiting[id] = handler;
  }
  return S_OK;
}

void complete_script(long long id, const std::wstring& json) {
  auto it = waiting.find(id);
  if (it == waiting.end()) {
    record({{"event", "command_failed"}, {"do", "script_result"}, {"why", "no such script"}});
    return;
  }
  ICoreWebView2ExecuteScriptCompletedHandler* handler = it->second;
  waiting.erase(it);
  post_to_ui([handler, json] {
    record({{"event", "script_completed"}, {"json", utf8(json)}});
    handler->Invoke(S_OK, json.c_str());
    handler->Release();
  });
}

}  // namespace fake_webview2
