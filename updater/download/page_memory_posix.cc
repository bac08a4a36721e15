#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "updater/download/page_memory.h"

namespace tavrin::updater {
namespace {

// The transparent huge page size on x86-64 and most arm64 kernels; on a
// system with another size the alignment is merely wasted, never wrong.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mapped_length(std::size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

std::uint8_t* allocate_pages(std::size_t size) {
  if (size == 0 || size > SIZE_MAX - 2 * kHugePage) return nullptr;
  const std::size_t length = mapped_length(size);
  // Over-map by one huge page, then trim to an aligned block.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::size_t tail = start + length + kHugePage - (aligned + length);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  auto* block = reinterpret_cast<std::uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
  // Advice only: where huge pages are off, plain pages still work.
  madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}

void free_pages(std::uint8_t* block, std::size_t size) {
  if (block != nullptr) munmap(block, mapped_length(size));
}

std::uint8_t* grow_pages(std::uint8_t* block, std::size_t size, std::size_t new_size) {
  if (new_size > SIZE_MAX - 2 * kHugePage) return nullptr;
  void* grown = mremap(block, mapped_length(size), mapped_length(new_size), MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) return nullptr;
  return static_cast<std::uint8_t*>(grown);
}

bool populate_pages(const std::uint8_t* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + size) & ~(page - 1);
  if (end <= first) return true;
  // Linux 5.14 and later; older kernels answer EINVAL.
  return madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#else
  (void)data;
  (void)size;
  return false;
#endif
}

}  // namespace tavrin::updater
