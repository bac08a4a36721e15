#include <windows.h>

#include "updater/download/page_memory.h"

namespace tavrin::updater {

std::uint8_t* allocate_pages(std::size_t size) {
  if (size == 0) return nullptr;
  return static_cast<std::uint8_t*>(
      VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void free_pages(std::uint8_t* block, std::size_t) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

// Windows cannot grow a block in place past its reservation: copied.
std::uint8_t* grow_pages(std::uint8_t* block, std::size_t size, std::size_t new_size) {
  std::uint8_t* grown = allocate_pages(new_size);
  if (grown == nullptr) return nullptr;
  CopyMemory(grown, block, size);
  free_pages(block, size);
  return grown;
}

// Committed pages are faulted in on first write; nothing here does that
// ahead without writing.
bool populate_pages(const std::uint8_t*, std::size_t) { return false; }

}  // namespace tavrin::updater
