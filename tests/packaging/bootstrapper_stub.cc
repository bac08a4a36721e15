// Stands in for the WebView2 runtime's Evergreen bootstrapper: appends the
// parameter string it was started with (its command line after the program
// name) and a line end to the file named by TAVRIN_BOOTSTRAPPER_RECORD,
// then ends with the status given in TAVRIN_BOOTSTRAPPER_STATUS (0 when
// unset). It installs nothing.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/support/command_line_parameters.h"

int main() {
  std::wstring parameters = tavrin::test_support::command_line_parameters(GetCommandLineW());
  // Any further spaces before the first parameter are not recorded.
  parameters.erase(0, parameters.find_first_not_of(L' '));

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
