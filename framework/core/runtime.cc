#include "framework/core/runtime.h"

#include <cstdio>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "framework/core/threads.h"

namespace tavrin::app {
namespace {
constexpr int kWorkers = 2;
constexpr std::size_t kWorkerStack = 2 * 1024 * 1024;
}  // namespace

struct Runtime::Impl {
  asio::io_context io{kWorkers};
  asio::executor_work_guard<asio::io_context::executor_type> guard =
      asio::make_work_guard(io);
  std::vector<NativeThread> workers;
};

Runtime::Runtime() : impl_(new Impl) {
  for (int i = 0; i < kWorkers; ++i) {
    auto thread = start_thread("runtime-worker", kWorkerStack,
                               [io = &impl_->io] { io->run(); });
    if (!thread) {
      // Without a worker nothing of the runtime could ever run; this only
      // happens when the system is out of threads.
      std::fprintf(stderr, "cannot start a runtime worker: %s\n",
                   thread.error().message.c_str());
      std::abort();
    }
    impl_->workers.push_back(std::move(*thread));
  }
}

Runtime& Runtime::shared() {
  // Leaked on purpose: workers may still run while the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

asio::any_io_executor Runtime::executor() { return impl_->io.get_executor(); }

void Runtime::post(std::function<void()> task) {
  asio::post(impl_->io, std::move(task));
}

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(impl_->io, std::move(task), asio::detached);
}

}  // namespace tavrin::app
