// The bridge's question to the permission policy, answered from the
// permission data in the application context.
#pragma once

#include "framework/core/bridge.h"
#include "framework/core/context.h"

namespace tavrin::app {

// `context` must outlive the check (the application keeps it for life).
AdmissionCheck admission_check(const Context& context);

}  // namespace tavrin::app
