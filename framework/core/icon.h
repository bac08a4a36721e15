// An RGBA image: rows top to bottom, four bytes a pixel (red, green, blue,
// alpha).
#pragma once

#include <cstdint>
#include <vector>

namespace tavrin::app {

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  bool operator==(const Icon&) const = default;
};

}  // namespace tavrin::app
