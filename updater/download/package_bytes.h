// A downloaded package: one contiguous block of bytes. When the size is
// known up front (reserve() before the first byte) the block is taken once
// from the system's page allocator; otherwise it grows without copying
// (realloc can move large blocks by remapping pages). Either way holding a
// package costs about its size and not twice that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrin::updater {

class PackageBytes {
 public:
  PackageBytes() = default;
  PackageBytes(PackageBytes&& other) noexcept;
  PackageBytes& operator=(PackageBytes&& other) noexcept;
  ~PackageBytes();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The whole block, written or not; valid until the block moves.
  std::span<const std::uint8_t> block() const { return {data_, capacity_}; }
  // Whether `count` more bytes fit without moving the block.
  bool fits(std::size_t count) const { return count <= capacity_ - size_; }

  // Makes room for `capacity` bytes in total; false when memory is short.
  bool reserve(std::size_t capacity);
  // Appends `chunk`, growing geometrically; false when memory is short.
  // Bytes already held move only when the chunk does not fit().
  bool append(std::span<const std::uint8_t> chunk);

 private:
  void release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool pages_ = false;  // from allocate_pages(), else from malloc
};

}  // namespace tavrin::updater
