#include "framework/win32/webview_runtime.h"

#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::win32 {
namespace {

constexpr wchar_t kClientKey[] = L"\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct Place {
  HKEY root;
  const wchar_t* software;
};

const Place kPlaces[] = {
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE"},
    {HKEY_CURRENT_USER, L"Software"},
};

std::wstring read_version(const Place& place) {
  const std::wstring key = std::wstring(place.software) + kClientKey;
  wchar_t value[128];
  DWORD size = sizeof value;
  if (RegGetValueW(place.root, key.c_str(), L"pv", RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return value;
}

}  // namespace

std::expected<std::string, app::Error> installed_webview_runtime() {
  for (const Place& place : kPlaces) {
    const std::wstring version = read_version(place);
    if (!version.empty() && version != L"0.0.0.0") return to_utf8(version);
  }
  return std::unexpected(app::Error{"the WebView2 runtime is not installed"});
}

std::expected<FARPROC, app::Error> webview_loader_entry() {
  // Loaded once and kept: the environment it makes lives as long as the
  // process.
  HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
  if (loader == nullptr) {
    return std::unexpected(
        app::Error{"WebView2Loader.dll could not be loaded: " + last_error().message});
  }
  FARPROC entry = GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions");
  if (entry == nullptr) {
    return std::unexpected(
        app::Error{"WebView2Loader.dll has no environment entry point: " + last_error().message});
  }
  return entry;
}

}  // namespace tavrin::win32
