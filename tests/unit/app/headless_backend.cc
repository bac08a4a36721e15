// A backend without windows for tests of the portable layer: the event loop
// is a task queue on the calling thread.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "framework/core/backend.h"

namespace tavrin::app {
namespace {

class HeadlessBackend final : public Backend {
 public:
  std::expected<int, Error> run(std::function<std::expected<void, Error>()> on_ready) override {
    loop_thread_ = std::this_thread::get_id();
    if (auto ok = on_ready(); !ok) return std::unexpected(ok.error());
    std::unique_lock lock(mutex_);
    while (!quit_) {
      cv_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
      while (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
      }
    }
    return code_;
  }
  std::expected<void, Error> create_window(const WindowSpec&) override { return {}; }
  void close_all_windows() override {}
  void quit(int code) override {
    std::lock_guard lock(mutex_);
    quit_ = true;
    code_ = code;
    cv_.notify_all();
  }
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    cv_.notify_all();
  }
  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  int code_ = 0;
  std::thread::id loop_thread_;
};

}  // namespace

std::unique_ptr<Backend> make_backend(BackendDelegate&) {
  return std::make_unique<HeadlessBackend>();
}

}  // namespace tavrin::app
