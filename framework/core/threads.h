// Threads the shell starts, named and guarded against silent stack
// overflows. Implemented once per platform.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/error.h"

namespace tavrin::app {

// Arms the process-wide stack-overflow report: an overflow on any prepared
// thread writes one line naming that thread to standard error, then the
// process dies as the system would have ended it. Call once, early.
void install_stack_overflow_report();

// Names the calling thread and prepares it for the overflow report. Every
// thread the shell starts calls this first.
void prepare_current_thread(const std::string& name);

// A started thread that must be joined before it is destroyed.
class NativeThread {
 public:
  struct Impl;
  explicit NativeThread(std::unique_ptr<Impl> impl);
  NativeThread(NativeThread&&) noexcept;
  NativeThread& operator=(NativeThread&&) noexcept;
  ~NativeThread();

  void join();

 private:
  std::unique_ptr<Impl> impl_;
};

// Starts `body` on a new thread named `name` whose stack reserves
// `stack_size` bytes (address space, not committed memory). The error
// carries the operating system's description.
std::expected<NativeThread, Error> start_thread(std::string name,
                                                std::size_t stack_size,
                                                std::function<void()> body);

}  // namespace tavrin::app
