#include "updater/executable_path.h"

#include <system_error>

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#endif

namespace tavrin::updater {

std::optional<std::filesystem::path> running_executable() {
#if defined(_WIN32)
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !path.has_parent_path()) return std::nullopt;
  return path;
#endif
}

}  // namespace tavrin::updater
