#include "framework/win32/library_search.h"

#include "framework/win32/system_error.h"

namespace tavrin::win32 {
namespace {

// The executable's own path, however long.
std::expected<std::wstring, app::Error> program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::unexpected(last_error());
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

void restrict_library_search() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS); }

std::expected<HMODULE, app::Error> load_library_beside_program(const std::wstring& file_name) {
  auto program = program_path();
  if (!program) return std::unexpected(program.error());
  const std::size_t separator = program->find_last_of(L"\\/");
  const std::wstring path =
      (separator == std::wstring::npos ? std::wstring() : program->substr(0, separator + 1)) +
      file_name;
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, 0);
  if (module == nullptr) return std::unexpected(last_error());
  return module;
}

}  // namespace tavrin::win32
