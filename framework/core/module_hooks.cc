#include "framework/core/module_hooks.h"

#include "standards/url/url.h"

namespace tavrin::app {

bool navigation_allowed(const ModuleStore& modules, const std::string& label,
                        std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed) return false;
  const WindowRef window{label};
  for (const auto& m : modules.modules()) {
    if (!m.on_navigation(window, *parsed)) return false;
  }
  return true;
}

void notify_page_load(const ModuleStore& modules, const std::string& label,
                      std::string_view url, PageLoadEvent event) {
  auto parsed = url::parse(url);
  if (!parsed) return;
  const WindowRef window{label};
  for (const auto& m : modules.modules()) m.on_page_load(window, *parsed, event);
}

void notify_window_ready(const ModuleStore& modules, const std::string& label) {
  const WindowRef window{label};
  for (const auto& m : modules.modules()) m.on_window_ready(window);
}

void notify_webview_ready(const ModuleStore& modules, const std::string& label) {
  const WindowRef window{label};
  for (const auto& m : modules.modules()) m.on_webview_ready(window);
}

}  // namespace tavrin::app
