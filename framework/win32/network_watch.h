// Tells when the system reports network connectivity again, through the
// Network List Manager's ConnectivityChanged event. Made and destroyed on
// the event-loop thread, which must be in a single-threaded COM apartment
// (the browser runtime needs one too); the event arrives there, through
// the thread's messages.
//
// Wine 8 makes the manager and takes the subscription (its connectivity
// does not change under the tests); where the manager is missing, start()
// answers the error and the caller does without (its timed retries still
// run).
#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "framework/core/error.h"

namespace tavrin::win32 {

class NetworkWatch {
 public:
  // `on_available` runs each time connectivity changes to anything but
  // "disconnected".
  static std::expected<std::unique_ptr<NetworkWatch>, app::Error> start(
      std::function<void()> on_available);

  // Ends the subscription; `on_available` is not called afterwards.
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  struct Subscription;

 private:
  explicit NetworkWatch(std::unique_ptr<Subscription> subscription);
  std::unique_ptr<Subscription> subscription_;
};

}  // namespace tavrin::win32
