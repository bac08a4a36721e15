// The program inside the MSI upgrade test's packages. Each build carries a
// version record of its own; started with a file path as its argument, it
// writes there the file version read from the file it runs from, so the
// test sees which build the installer left in place and started.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string own_file_version() {
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return {};
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(self, &ignored);
  if (size == 0) return {};
  std::vector<char> info(size);
  if (!GetFileVersionInfoW(self, 0, size, info.data())) return {};
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
      fixed_size < sizeof(VS_FIXEDFILEINFO)) {
    return {};
  }
  char text[64];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{HIWORD(fixed->dwFileVersionMS)},
                unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                unsigned{LOWORD(fixed->dwFileVersionLS)});
  return text;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return 1;
  std::wstring out = count >= 2 ? argv[1] : L"";
  LocalFree(argv);
  if (out.empty()) return 1;
  const std::string version = own_file_version();
  if (version.empty()) return 1;
  FILE* file = _wfopen(out.c_str(), L"wb");
  if (file == nullptr) return 1;
  std::fwrite(version.data(), 1, version.size(), file);
  return std::fclose(file) == 0 ? 0 : 1;
}
