// Stands in for the WebView2 runtime's Evergreen bootstrapper: appends the
// parameter string it was started with (its command line after the program
// name) and a line end to the file named by TAVRIN_BOOTSTRAPPER_RECORD,
// then ends with the status given in TAVRIN_BOOTSTRAPPER_STATUS (0 when
// unset). It installs nothing.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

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
  while (end < line.size() && line[end] == L' ') ++end;
  const std::wstring parameters = line.substr(end);

  wchar_t path[MAX_PATH];
  if (GetEnvironmentVariableW(L"TAVRIN_BOOTSTRAPPER_RECORD", path, MAX_PATH) != 0) {
    if (FILE* out = _wfopen(path, L"ab")) {
      std::fprintf(out, "%ls\n", parameters.c_str());
      std::fclose(out);
    }
  }
  wchar_t status[32];
  if (GetEnvironmentVariableW(L"TAVRIN_BOOTSTRAPPER_STATUS", status, 32) == 0) return 0;
  return static_cast<int>(std::wcstol(status, nullptr, 10));
}
