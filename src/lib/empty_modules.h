// The two name-only modules: they take part in start-up like every other
// module, and otherwise never act.
#pragma once

#include "framework/core/module.h"

namespace tavrin::shell {

app::ModuleRecord push_module();  // "tavrin-push"
app::ModuleRecord lock_module();  // "tavrin-lock"

}  // namespace tavrin::shell
