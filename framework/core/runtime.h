// The shared asynchronous runtime: a multi-threaded asio executor with
// timers, created on first use and living until the process ends. Page
// commands, the update check and notification delivery run on it.
#pragma once

#include <functional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace tavrin::app {

class Runtime {
 public:
  // The process-wide runtime; the first call starts its worker threads.
  static Runtime& shared();

  asio::any_io_executor executor();

  // Runs `task` on a worker; nobody waits for it.
  void post(std::function<void()> task);

  // Starts a coroutine detached: its handle is dropped at once, nobody
  // awaits, cancels or reads it. It ends with the process at the latest.
  void spawn(asio::awaitable<void> task);

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Runtime();
  struct Impl;
  Impl* impl_;  // never freed: workers may run until the process ends
};

}  // namespace tavrin::app
