// The process from entry to exit: prepares the main thread, assembles the
// application, builds the context on its own thread and runs the event loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/core/app.h"

namespace tavrin::shell {

// Runs the shell. Returns 101 after a fatal start-up failure (its line
// already written to standard error); otherwise the process ends inside
// the event loop and this never returns.
//
// `customise` sees the builder after the shell's own modules are
// registered; test programs use it to add modules of their own.
int process_entry(std::vector<std::string> args,
                  const std::function<void(app::AppBuilder&)>& customise = {});

}  // namespace tavrin::shell
