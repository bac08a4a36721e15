// A downloaded package: one contiguous block of bytes that grows without
// copying (realloc can move large blocks by remapping pages), so holding a
// package costs about its size and not twice that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <span>

namespace tavrin::updater {

class PackageBytes {
 public:
  PackageBytes() = default;

  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Makes room for `capacity` bytes in total; false when memory is short.
  bool reserve(std::size_t capacity);
  // Appends `chunk`, growing geometrically; false when memory is short.
  bool append(std::span<const std::uint8_t> chunk);

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tavrin::updater
