#include "tests/wine/fake_webview2/recorder.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace fake_webview2 {
namespace {

std::mutex log_mutex;
std::atomic<DWORD> ui_thread{0};

FILE* log_file() {
  static FILE* file = [] {
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"TAVRIN_FAKE_WEBVIEW2_LOG", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return static_cast<FILE*>(nullptr);
    return _wfopen(path, L"ab");
  }();
  return file;
}

}  // namespace

void record(nlohmann::json entry) {
  entry["thread"] = GetCurrentThreadId() == ui_thread ? "ui" : "other";
  std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard lock(log_mutex);
  if (FILE* file = log_file()) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
  }
}

HRESULT unexpected_call(std::string_view method) {
  record({{"unexpected", method}});
  return E_NOTIMPL;
}

bool on_ui_thread(std::string_view method) {
  if (GetCurrentThreadId() == ui_thread) return true;
  record({{"unexpected", method}, {"wrong_thread", true}});
  return false;
}

void set_ui_thread(DWORD thread_id) { ui_thread = thread_id; }

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

HRESULT copy_out(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  *out = copy;
  return S_OK;
}

}  // namespace fake_webview2
