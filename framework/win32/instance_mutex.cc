#include "framework/win32/instance_mutex.h"

#include <windows.h>

#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::win32 {

std::wstring instance_mutex_name(std::string_view identifier) {
  return L"Local\\" + to_wide(identifier);
}

std::expected<void, app::Error> hold_instance_mutex(std::string_view identifier) {
  // Not owned: only its existence tells; a second instance opens the same.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, instance_mutex_name(identifier).c_str());
  if (mutex == nullptr) return std::unexpected(last_error());
  // Never closed: held for the life of the process.
  return {};
}

}  // namespace tavrin::win32
