#include "updater/download/page_warmer.h"

#include <algorithm>

#include "framework/core/threads.h"
#include "updater/download/page_memory.h"

namespace tavrin::updater {
namespace {

// A few milliseconds of work per step, so that stopping is quick.
constexpr std::size_t kStep = std::size_t{4} << 20;

}  // namespace

PageWarmer::PageWarmer(std::span<const std::uint8_t> block)
    : worker_([this, block] {
        app::prepare_current_thread("update-pages");
        for (std::size_t at = 0; at < block.size() && !stop_.load(std::memory_order_relaxed);
             at += kStep) {
          if (!populate_pages(block.data() + at, std::min(kStep, block.size() - at))) return;
        }
      }) {}

PageWarmer::~PageWarmer() {
  stop_.store(true, std::memory_order_relaxed);
  worker_.join();
}

}  // namespace tavrin::updater
