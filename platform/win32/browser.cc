#include "win32/browser.h"

#include "win32/webview_runtime.h"

namespace tavrin::win32 {

std::expected<std::unique_ptr<Browser>, app::Error> attach_browser(HWND, const app::WindowSpec&) {
  auto runtime = installed_webview_runtime();
  if (!runtime) return std::unexpected(runtime.error());
  auto entry = webview_loader_entry();
  if (!entry) return std::unexpected(entry.error());
  // The runtime is there, but its COM interfaces are declared only by its
  // SDK, which this build does not have (see README, "Windows build").
  return std::unexpected(app::Error{"the WebView2 runtime " + *runtime +
                                    " is installed, but this build has no binding to it"});
}

}  // namespace tavrin::win32
