#include "framework/win32/runtime_string.h"

#include "framework/win32/wide.h"

namespace tavrin::win32 {

std::string take_string(LPWSTR text) {
  std::string result = text != nullptr ? to_utf8(text) : std::string();
  CoTaskMemFree(text);
  return result;
}

std::string source_of(ICoreWebView2* webview) {
  LPWSTR source = nullptr;
  if (FAILED(webview->get_Source(&source))) {
    CoTaskMemFree(source);
    return {};
  }
  return take_string(source);
}

}  // namespace tavrin::win32
