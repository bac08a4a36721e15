// Process-level services of the platform.
#pragma once

#include <string>
#include <vector>

namespace tavrin::app {

// Flushes standard output and standard error and ends the process with
// `status` at once; no destructor runs.
[[noreturn]] void end_process(int status);

// Starts the running executable again with `args` (the first being the
// program path as started). Errors are ignored: the caller ends anyway.
void start_same_executable(const std::vector<std::string>& args);

// Writes one line to standard error. A missing or closed stream makes this
// do nothing; it never fails its caller.
void write_stderr_line(const std::string& line);

}  // namespace tavrin::app
