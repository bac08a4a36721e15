// Large zero-filled blocks taken straight from the system, for package
// bodies whose size is known up front. On Linux they are aligned to and
// advised for transparent huge pages: filling 200 MB then costs about a
// hundred page faults instead of fifty thousand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::updater {

// A block of `size` bytes (at least 1), zero-filled; nullptr when memory is
// short. Any thread.
std::uint8_t* allocate_pages(std::size_t size);
// Gives back a block from allocate_pages(); `size` as it was allocated.
void free_pages(std::uint8_t* block, std::size_t size);
// Grows a block from allocate_pages() from `size` to `new_size` bytes,
// keeping its bytes; the block may move. On Linux the pages are remapped,
// not copied, so the package is never held twice. nullptr when memory is
// short; the old block is then still valid.
std::uint8_t* grow_pages(std::uint8_t* block, std::size_t size, std::size_t new_size);

// Backs the whole pages inside [data, data + size) with memory now, as a
// write would, without changing a byte: whoever writes there later does not
// wait for page faults. Safe while other threads write into the range.
// False when the system cannot; the pages are then faulted in as they are
// written.
bool populate_pages(const std::uint8_t* data, std::size_t size);

}  // namespace tavrin::updater
