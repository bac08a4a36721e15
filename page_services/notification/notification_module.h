// The "notification" host extension module: its command surface. Commands
// the policy admits but this platform lacks are answered by the bridge as
// not found.
#pragma once

#include "app/module.h"

namespace tavrin::page_services {

app::ModuleRecord notification_module();

}  // namespace tavrin::page_services
