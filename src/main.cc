#include <cstdio>

#include "src/start_sequence.h"
#ifdef _WIN32
#include "framework/win32/command_line.h"
#include "framework/win32/library_search.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // Before anything loads a library by name.
  tavrin::win32::restrict_library_search();
  // The system's UTF-16 command line, not argv's narrow code page.
  (void)argc;
  (void)argv;
  std::vector<std::string> args = tavrin::win32::process_arguments();
#else
  std::vector<std::string> args(argv, argv + argc);
#endif
  int status = tavrin::shell::process_entry(std::move(args));
  std::fflush(stdout);
  return status;
}
