// The browser profile of the shell's windows: cookies, web storage and
// cache kept in per-user folders named after the application identifier,
// so the hosted page's sign-in survives restarts and updates.
#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tavrin::gtk {

// The web context for `app_identifier`, made once per process and shared by
// every window. Event-loop thread only.
WebKitWebContext* shared_web_context(const std::string& app_identifier);

}  // namespace tavrin::gtk
