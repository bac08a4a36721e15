// Hashes a buffer's growing prefix on a thread of its own while the
// receiving thread keeps writing behind it: the receiving thread publishes
// how far the buffer is filled, the worker feeds what is new to a
// PackageVerifier. Nothing is copied; the worker reads the caller's buffer.
//
// Threads: publish(), wait_idle() and finish() belong to the one thread that
// writes the buffer. Between construction and finish() (or destruction) the
// verifier belongs to the worker; the caller must not touch it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "updater/release/verify.h"

namespace tavrin::updater {

class BufferHasher {
 public:
  // Starts the worker. `verifier` must outlive this object.
  explicit BufferHasher(PackageVerifier& verifier);
  // Stops the worker without waiting for the rest and joins it.
  ~BufferHasher();
  BufferHasher(const BufferHasher&) = delete;
  BufferHasher& operator=(const BufferHasher&) = delete;

  // The buffer now holds `written`: the same bytes as the previous call
  // showed, and perhaps more. Its address may change only after
  // wait_idle(). The bytes must stay put until the next publish() or
  // finish().
  void publish(std::span<const std::uint8_t> written);
  // Waits until every published byte is hashed; the buffer may then move.
  void wait_idle();
  // Hashes what is left, joins the worker and gives the verifier back.
  void finish();

 private:
  void run();

  PackageVerifier& verifier_;
  std::mutex mutex_;
  std::condition_variable work_;  // more published, or stop
  std::condition_variable idle_;  // all published bytes hashed
  std::span<const std::uint8_t> published_;
  std::size_t hashed_ = 0;
  bool draining_ = false;  // finish(): end once caught up
  bool stopping_ = false;  // destruction: end now
  std::thread worker_;     // last: starts once the rest is set up
};

}  // namespace tavrin::updater
