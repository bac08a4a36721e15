// Calls the modules' window and page hooks in store order. The backends
// report the moments (through BackendDelegate); these functions turn them
// into hook calls. Event-loop thread only, like the hooks themselves.
#pragma once

#include <string>
#include <string_view>

#include "framework/core/module.h"
#include "framework/core/module_store.h"

namespace tavrin::app {

// Asks each module's navigation hook whether window `label` may navigate to
// `url`; the first that answers false refuses it and the later ones are not
// asked. A URL that does not parse is refused unasked: a hook cannot judge
// what it cannot read.
bool navigation_allowed(const ModuleStore& modules, const std::string& label,
                        std::string_view url);

// Tells each page-load hook. A URL that does not parse tells no one.
void notify_page_load(const ModuleStore& modules, const std::string& label,
                      std::string_view url, PageLoadEvent event);

void notify_window_ready(const ModuleStore& modules, const std::string& label);
void notify_webview_ready(const ModuleStore& modules, const std::string& label);

}  // namespace tavrin::app
