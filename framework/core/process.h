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

// For a fatal start-up failure whose report (`lines`, already written with
// write_stderr_line) would reach nobody: on Windows, when the process has no
// standard error handle (a windowed program started from the desktop), shows
// the report in a message box titled `title` and returns once it has been
// dismissed. With a standard error, and on other systems, does nothing.
// Main thread; blocks.
void show_unseen_failure(const std::string& title, const std::vector<std::string>& lines);

}  // namespace tavrin::app
