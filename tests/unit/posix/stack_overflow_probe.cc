// Overflows the stack of the thread named on the command line, so a test
// can check the one-line report and that the process dies of the fault.
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/core/threads.h"

namespace {

// Opaque to the optimiser, so the recursion stays real.
volatile int g_sink = 0;

// Stops only if g_sink ever turns negative, which it never does; the
// compiler cannot know that.
int recurse(int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  g_sink = g_sink + 1;
  if (g_sink < 0) return pad[0];
  return recurse(depth + 1) + pad[1023];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  tavrin::app::install_stack_overflow_report();
  tavrin::app::prepare_current_thread("main");
  const std::string where = argv[1];
  if (where == "main") return recurse(0);
  auto thread = tavrin::app::start_thread(where, 256 * 1024, [] { recurse(0); });
  if (!thread) return 3;
  thread->join();
  return 0;
}
