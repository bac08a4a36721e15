#include "framework/win32/browser_profile.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::win32 {
namespace {

// The identifier becomes one folder name: nothing that could climb out of
// the application-data folder or name a device.
bool plain_folder_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|') {
      return false;
    }
  }
  return name.back() != '.' && name.back() != ' ';
}

}  // namespace

std::expected<std::wstring, app::Error> browser_profile_folder(const std::string& app_identifier) {
  if (!plain_folder_name(app_identifier)) {
    return std::unexpected(
        app::Error{"the application identifier '" + app_identifier + "' is no folder name"});
  }
  PWSTR base = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base);
  if (FAILED(result)) {
    CoTaskMemFree(base);
    return std::unexpected(hresult_error(result));
  }
  std::wstring folder = base;
  CoTaskMemFree(base);
  folder += L'\\';
  folder += to_wide(app_identifier);
  return folder;
}

}  // namespace tavrin::win32
