#include "framework/win32/system_error.h"

#include <cstdio>

#include "framework/win32/wide.h"

namespace tavrin::win32 {

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "unknown error";
  std::wstring text(buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return to_utf8(text);
}

app::Error system_error(DWORD code) {
  return app::Error{system_message(code) + " (os error " + std::to_string(code) + ")"};
}

app::Error last_error() { return system_error(GetLastError()); }

app::Error hresult_error(HRESULT result) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
  return app::Error{system_message(static_cast<DWORD>(result)) + " (HRESULT " + hex + ")"};
}

}  // namespace tavrin::win32
