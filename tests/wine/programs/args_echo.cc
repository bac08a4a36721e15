// Stands in for an installer: writes the parameter string it was started
// with (its command line after the program name) to the file named by
// TAVRIN_ECHO_FILE, then ends.
#include <windows.h>

#include <cstdio>
#include <string>

#include "framework/win32/wide.h"

int main() {
  std::wstring line = GetCommandLineW();
  // The program name: quoted, or up to the first space.
  std::size_t end = 0;
  if (!line.empty() && line[0] == L'"') {
    end = line.find(L'"', 1);
    end = end == std::wstring::npos ? line.size() : end + 1;
  } else {
    end = line.find(L' ');
    if (end == std::wstring::npos) end = line.size();
  }
  if (end < line.size() && line[end] == L' ') ++end;
  const std::string parameters = tavrin::win32::to_utf8(line.substr(end));
  wchar_t path[MAX_PATH];
  if (GetEnvironmentVariableW(L"TAVRIN_ECHO_FILE", path, MAX_PATH) == 0) return 1;
  // Written under another name first, so the reader never sees half.
  std::wstring temp = std::wstring(path) + L".part";
  FILE* out = _wfopen(temp.c_str(), L"wb");
  if (out == nullptr) return 1;
  std::fwrite(parameters.data(), 1, parameters.size(), out);
  std::fclose(out);
  return MoveFileExW(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
