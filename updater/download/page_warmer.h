// Faults in a freshly allocated block's pages on a thread of its own, front
// to back, while another thread writes into it from the front: the writer
// then finds most pages ready instead of waiting for the system to supply
// each (costly in virtual machines). Bytes are never changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>

namespace tavrin::updater {

class PageWarmer {
 public:
  // Starts at once. `block` must stay mapped until this object is gone.
  explicit PageWarmer(std::span<const std::uint8_t> block);
  // Stops after the step under way and joins the thread.
  ~PageWarmer();
  PageWarmer(const PageWarmer&) = delete;
  PageWarmer& operator=(const PageWarmer&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace tavrin::updater
