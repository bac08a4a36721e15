#include "updater/download/buffer_hasher.h"

#include <algorithm>

#include "framework/core/threads.h"

namespace tavrin::updater {
namespace {

// Hashed per turn, so that stopping and wait_idle() answer within a few
// milliseconds.
constexpr std::size_t kSlice = std::size_t{1} << 20;

}  // namespace

BufferHasher::BufferHasher(PackageVerifier& verifier)
    : verifier_(verifier), worker_([this] { run(); }) {}

BufferHasher::~BufferHasher() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  worker_.join();
}

void BufferHasher::publish(std::span<const std::uint8_t> written) {
  {
    std::lock_guard lock(mutex_);
    published_ = written;
  }
  work_.notify_one();
}

void BufferHasher::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return hashed_ == published_.size(); });
}

void BufferHasher::finish() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    draining_ = true;
  }
  work_.notify_one();
  worker_.join();
}

void BufferHasher::run() {
  app::prepare_current_thread("update-hash");
  std::unique_lock lock(mutex_);
  while (true) {
    work_.wait(lock, [&] { return stopping_ || draining_ || hashed_ < published_.size(); });
    if (stopping_) return;
    if (hashed_ == published_.size()) {
      if (draining_) return;
      continue;
    }
    const auto slice =
        published_.subspan(hashed_, std::min(kSlice, published_.size() - hashed_));
    lock.unlock();
    verifier_.update(slice);
    lock.lock();
    hashed_ += slice.size();
    if (hashed_ == published_.size()) idle_.notify_one();
  }
}

}  // namespace tavrin::updater
