#include "updater/package_bytes.h"

#include <algorithm>
#include <cstring>

namespace tavrin::updater {

bool PackageBytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  void* grown = std::realloc(data_.get(), capacity);
  if (!grown) return false;
  (void)data_.release();
  data_.reset(static_cast<std::uint8_t*>(grown));
  capacity_ = capacity;
  return true;
}

bool PackageBytes::append(std::span<const std::uint8_t> chunk) {
  if (chunk.empty()) return true;
  if (chunk.size() > capacity_ - size_) {
    const std::size_t needed = size_ + chunk.size();
    if (needed < size_) return false;
    if (!reserve(std::max(needed, capacity_ + capacity_ / 2))) return false;
  }
  std::memcpy(data_.get() + size_, chunk.data(), chunk.size());
  size_ += chunk.size();
  return true;
}

}  // namespace tavrin::updater
