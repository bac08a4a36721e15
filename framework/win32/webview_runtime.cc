#include "framework/win32/webview_runtime.h"

#include <objbase.h>

#include "framework/win32/library_search.h"
#include "framework/win32/system_error.h"
#include "framework/win32/wide.h"

namespace tavrin::win32 {
namespace {

using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

// Loaded once and kept: the environment it makes lives as long as the
// process. Only from the program's own folder, never from wherever a bare
// name would lead.
std::expected<HMODULE, app::Error> loader() {
  static const std::expected<HMODULE, app::Error> loaded = [] {
    return load_library_beside_program(L"WebView2Loader.dll");
  }();
  if (!loaded) {
    return std::unexpected(
        app::Error{"WebView2Loader.dll could not be loaded: " + loaded.error().message});
  }
  return *loaded;
}

std::expected<FARPROC, app::Error> loader_function(const char* name) {
  auto module = loader();
  if (!module) return std::unexpected(module.error());
  FARPROC function = GetProcAddress(*module, name);
  if (function == nullptr) {
    return std::unexpected(
        app::Error{"WebView2Loader.dll has no " + std::string(name) + ": " + last_error().message});
  }
  return function;
}

}  // namespace

std::expected<std::string, app::Error> installed_webview_runtime() {
  auto function = loader_function("GetAvailableCoreWebView2BrowserVersionString");
  if (!function) return std::unexpected(function.error());
  auto available = reinterpret_cast<AvailableVersion>(reinterpret_cast<void*>(*function));
  // No folder of our own: the loader's search and overrides decide, as they
  // do when the environment is made.
  LPWSTR version = nullptr;
  const HRESULT result = available(nullptr, &version);
  std::wstring text = version != nullptr ? version : L"";
  CoTaskMemFree(version);
  // Older loaders answer S_OK without a version when they find nothing.
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || (SUCCEEDED(result) && text.empty())) {
    return std::unexpected(app::Error{"the WebView2 runtime is not installed"});
  }
  if (FAILED(result)) {
    return std::unexpected(app::Error{"the WebView2 runtime could not be looked for: " +
                                      hresult_error(result).message});
  }
  return to_utf8(text);
}

std::expected<FARPROC, app::Error> webview_loader_entry() {
  return loader_function("CreateCoreWebView2EnvironmentWithOptions");
}

}  // namespace tavrin::win32
