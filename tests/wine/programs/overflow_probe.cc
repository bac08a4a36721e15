// Overflows the stack of one thread, prepared as the shell prepares its
// threads, so that the report can be checked from outside:
//   overflow_probe main | context-builder | runtime-worker
#include <cstdio>
#include <string>

#include "framework/core/runtime.h"
#include "framework/core/threads.h"

namespace {

// Each frame keeps a buffer the compiler cannot drop.
[[gnu::noinline]] int descend(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return frame[0];  // never: depth only grows
  return descend(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  tavrin::app::install_stack_overflow_report();
  tavrin::app::prepare_current_thread("main");
  const std::string where = argc > 1 ? argv[1] : "main";
  if (where == "main") return descend(0);
  if (where == "runtime-worker") {
    tavrin::app::Runtime::shared().post([] { descend(0); });
  } else {
    auto thread = tavrin::app::start_thread(where, 8 * 1024 * 1024, [] { descend(0); });
    if (!thread) {
      std::fprintf(stderr, "%s\n", thread.error().message.c_str());
      return 2;
    }
    thread->join();
  }
  // The overflow ends the process before this.
  for (;;) {
    Sleep(1000);
  }
}
