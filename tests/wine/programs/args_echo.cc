// Stands in for an installer: writes the parameter string it was started
// with (its command line after the program name) to the file named by
// TAVRIN_ECHO_FILE, and first, to that name with ".argv" added, the
// arguments as Windows splits them (CommandLineToArgvW), each followed by
// a NUL; then ends.
//
// It can also stand in for the running program, which an installer finds in
// use. With TAVRIN_ECHO_INSTANCE=<identifier> it first holds the program's
// instance mutex (the shell's own code); with TAVRIN_ECHO_LOAD=<file name>
// it loads that DLL from its own folder; with TAVRIN_ECHO_UNTIL=<path> it
// keeps running, after its records, until that file exists. It also writes
// to the echo file's name with ".image" added its own path and its file's
// size, which tell which build of it was started from where.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "framework/win32/instance_mutex.h"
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

std::wstring environment(const wchar_t* name) {
  wchar_t value[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// "<own path>\n<size of the file there>\n", read at start.
std::string image_record() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (length == 0 || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return "?\n";
  const unsigned long long size =
      (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return tavrin::win32::to_utf8(std::wstring(path, length)) + "\n" + std::to_string(size) + "\n";
}

}  // namespace

int main() {
  const std::string image = image_record();
  if (const std::wstring id = environment(L"TAVRIN_ECHO_INSTANCE"); !id.empty()) {
    if (!tavrin::win32::hold_instance_mutex(tavrin::win32::to_utf8(id))) return 1;
  }
  if (const std::wstring dll = environment(L"TAVRIN_ECHO_LOAD"); !dll.empty()) {
    wchar_t own[MAX_PATH];
    std::wstring folder(own, GetModuleFileNameW(nullptr, own, MAX_PATH));
    folder.resize(folder.find_last_of(L'\\') + 1);
    if (LoadLibraryW((folder + dll).c_str()) == nullptr) return 1;
  }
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
  if (!write_file(std::wstring(path) + L".image", image)) return 1;
  if (!write_file(std::wstring(path) + L".argv", arguments)) return 1;
  if (!write_file(path, parameters)) return 1;
  if (const std::wstring until = environment(L"TAVRIN_ECHO_UNTIL"); !until.empty()) {
    // Told by the test when to end; no time limit of its own.
    while (GetFileAttributesW(until.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  }
  return 0;
}
