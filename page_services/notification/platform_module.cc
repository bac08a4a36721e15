#include "page_services/notification/notification_module.h"

namespace tavrin::page_services {

app::ModuleRecord notification_module() {
  return notification_module(notification::platform_notifier());
}

}  // namespace tavrin::page_services
