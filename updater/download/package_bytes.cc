#include "updater/download/package_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "updater/download/page_memory.h"

namespace tavrin::updater {
namespace {

// Below this, malloc's own blocks are as good.
constexpr std::size_t kPagesFrom = std::size_t{1} << 20;

}  // namespace

PackageBytes::PackageBytes(PackageBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      pages_(std::exchange(other.pages_, false)) {}

PackageBytes& PackageBytes::operator=(PackageBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    pages_ = std::exchange(other.pages_, false);
  }
  return *this;
}

PackageBytes::~PackageBytes() { release(); }

void PackageBytes::release() {
  if (pages_) {
    free_pages(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  pages_ = false;
}

bool PackageBytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  if (data_ == nullptr && capacity >= kPagesFrom) {
    std::uint8_t* block = allocate_pages(capacity);
    if (block == nullptr) return false;
    data_ = block;
    capacity_ = capacity;
    pages_ = true;
    return true;
  }
  if (pages_) {
    // Outgrew the size announced up front: the pages grow.
    std::uint8_t* grown = grow_pages(data_, capacity_, capacity);
    if (grown == nullptr) return false;
    data_ = grown;
    capacity_ = capacity;
    return true;
  }
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<std::uint8_t*>(grown);
  capacity_ = capacity;
  return true;
}

bool PackageBytes::append(std::span<const std::uint8_t> chunk) {
  if (chunk.empty()) return true;
  if (!fits(chunk.size())) {
    const std::size_t needed = size_ + chunk.size();
    if (needed < size_) return false;
    if (!reserve(std::max(needed, capacity_ + capacity_ / 2))) return false;
  }
  std::memcpy(data_ + size_, chunk.data(), chunk.size());
  size_ += chunk.size();
  return true;
}

}  // namespace tavrin::updater
