// Stands in for an installer: writes the parameter string it was started
// with (its command line after the program name) to the file named by
// TAVRIN_ECHO_FILE, and first, to that name with ".argv" added, the
// arguments as Windows splits them (CommandLineToArgvW), each followed by
// a NUL; then ends.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "framework/win32/wide.h"
#include "tests/support/command_line_parameters.h"

namespace {

bool write_file(const std::wstring& path, const std::string& bytes) {
  // Written under another name first, so the reader never sees half.
  std::wstring temp = path + L".part";
  FILE* out = _wfopen(temp.c_str(), L"wb");
  if (out == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  return MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace

int main() {
  std::wstring line = GetCommandLineW();
  const std::string parameters =
      tavrin::win32::to_utf8(tavrin::test_support::command_line_parameters(line));
  std::string arguments;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count)) {
    for (int i = 1; i < count; ++i) arguments += tavrin::win32::to_utf8(argv[i]) + '\0';
    LocalFree(argv);
  }
  wchar_t path[MAX_PATH];
  if (GetEnvironmentVariableW(L"TAVRIN_ECHO_FILE", path, MAX_PATH) == 0) return 1;
  if (!write_file(std::wstring(path) + L".argv", arguments)) return 1;
  return write_file(path, parameters) ? 0 : 1;
}
