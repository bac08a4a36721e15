// The "notification" host extension module: the page's window.Notification
// (its init script) and the commands notify, request_permission and
// is_permission_granted. Commands the policy admits but this platform
// lacks are answered by the bridge as not found. The host keeps no
// notification state.
#pragma once

#include <memory>
#include <string_view>

#include "framework/core/module.h"
#include "page_services/notification/notifier.h"

namespace tavrin::page_services {

// Toasts go to this platform's notifier.
app::ModuleRecord notification_module();

// Toasts go to `notifier`, each shown by a task of its own on the shared
// runtime after `notify` has answered.
app::ModuleRecord notification_module(std::shared_ptr<notification::Notifier> notifier);

namespace notification {
// The module's init script.
std::string_view init_script();
}  // namespace notification

}  // namespace tavrin::page_services
