// What the fake runtime tells the test: one JSON object per line, appended
// to the file named by TAVRIN_FAKE_WEBVIEW2_LOG (a Windows path) and
// flushed at once, so a test reading the file sees every line written so
// far. Without that variable nothing is written. Any thread.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fake_webview2 {

void record(nlohmann::json entry);

// A method the shell was not expected to call: recorded, and the caller
// answers E_NOTIMPL.
HRESULT unexpected_call(std::string_view method);

// Whether the caller is on the thread that created the environment (the
// shell's UI thread). The real runtime refuses calls from other threads
// with RPC_E_WRONG_THREAD; so does the fake, after recording the method.
bool on_ui_thread(std::string_view method);
void set_ui_thread(DWORD thread_id);

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);

// A copy of `text` in CoTaskMem, which the caller frees (the COM rule for
// LPWSTR results). E_POINTER when `out` is null.
HRESULT copy_out(std::wstring_view text, LPWSTR* out);

}  // namespace fake_webview2
