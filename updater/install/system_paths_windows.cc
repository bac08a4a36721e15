#include <windows.h>

#include <string>

#include "updater/install/system_paths.h"
#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::updater::install {

std::filesystem::path user_temp_dir() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buffer, n));
}

std::optional<std::string> system_root() {
  DWORD n = GetEnvironmentVariableW(L"SYSTEMROOT", nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(L"SYSTEMROOT", value.data(), n);
  value.resize(n);
  return win32::to_utf8(value);
}

std::expected<std::filesystem::path, Error> running_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      DWORD code = GetLastError();
      return std::unexpected(Error{ErrorKind::kIo, win32::system_error(code).message,
                                   static_cast<int>(code)});
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    // Truncated: long paths can reach 32767 characters.
    if (buffer.size() >= 32768) {
      return std::unexpected(Error{ErrorKind::kIo, "the program's path is too long"});
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tavrin::updater::install
