// The fake's render process: a real process (fake_renderer.exe, beside
// the fake library), so that a host can find it through GetProcessInfos
// and end it as it would end the real one. It is started when a web view
// shows a document and none is running (the real runtime gives the main
// frame a render process, and a new one after one ended: WebView2.idl,
// COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED "A new render
// process is created automatically"). When it ends by itself or from
// outside, the current web view raises ProcessFailed with
// RENDER_PROCESS_EXITED. Closing the web view ends it without an event.
// The helper ends by itself when the host process ends. Without the
// helper beside the library there is no render process to report.
// UI thread only.
#pragma once

#include <windows.h>

namespace fake_webview2 {

void ensure_renderer();
// The running render process's id; 0 when there is none.
DWORD renderer_process_id();
void end_renderer();

}  // namespace fake_webview2
