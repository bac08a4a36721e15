#include <gtest/gtest.h>

#include <cstring>

#include "config/ico_image.h"

namespace tavrin::config {
namespace {

void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8 & 0xff));
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// A one-entry icon file of `size` pixels square: pixel (x, y) of the image
// (top-down) has colour BGRA = (x, y, 7, alpha(x, y)); mask bit set where
// masked(x, y).
template <class Alpha, class Masked>
std::string make_ico(std::uint32_t size, std::uint16_t bits, Alpha alpha, Masked masked) {
  std::string dib;
  put32(dib, 40);
  put32(dib, size);
  put32(dib, size * 2);
  put16(dib, 1);
  put16(dib, bits);
  put32(dib, 0);
  for (int i = 0; i < 5; ++i) put32(dib, 0);
  for (std::uint32_t row = 0; row < size; ++row) {  // bottom-up
    std::uint32_t y = size - 1 - row;
    for (std::uint32_t x = 0; x < size; ++x) {
      dib.push_back(static_cast<char>(x));
      dib.push_back(static_cast<char>(y));
      dib.push_back(7);
      dib.push_back(static_cast<char>(alpha(x, y)));
    }
  }
  const std::uint32_t stride = ((size + 31) / 32) * 4;
  for (std::uint32_t row = 0; row < size; ++row) {
    std::uint32_t y = size - 1 - row;
    std::string line(stride, '\0');
    for (std::uint32_t x = 0; x < size; ++x) {
      if (masked(x, y)) line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
    }
    dib += line;
  }
  std::string ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, 1);
  ico.push_back(static_cast<char>(size == 256 ? 0 : size));
  ico.push_back(static_cast<char>(size == 256 ? 0 : size));
  ico.push_back(0);
  ico.push_back(0);
  put16(ico, 1);
  put16(ico, bits);
  put32(ico, static_cast<std::uint32_t>(dib.size()));
  put32(ico, 22);
  return ico + dib;
}

TEST(IcoImage, KeepsAlphaSwapsChannelsAndFlipsRows) {
  auto ico = make_ico(32, 32, [](auto x, auto) { return x + 1; }, [](auto, auto) { return true; });
  auto icon = read_ico_image(ico, 32);
  ASSERT_TRUE(icon.has_value()) << icon.error().message;
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  // Pixel (3, 5): stored BGRA (3, 5, 7, 4) becomes RGBA (7, 5, 3, 4); the
  // mask is ignored because alpha is present.
  const auto* p = &icon->rgba[(5 * 32 + 3) * 4];
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(p[1], 5);
  EXPECT_EQ(p[2], 3);
  EXPECT_EQ(p[3], 4);
}

TEST(IcoImage, TakesAlphaFromTheMaskWhenNoPixelHasAny) {
  auto masked = [](std::uint32_t x, std::uint32_t y) { return x < 4 || y == 31; };
  auto ico = make_ico(32, 32, [](auto, auto) { return 0; }, masked);
  auto icon = read_ico_image(ico, 32);
  ASSERT_TRUE(icon.has_value());
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      EXPECT_EQ(icon->rgba[(y * 32 + x) * 4 + 3], masked(x, y) ? 0 : 255) << x << "," << y;
    }
  }
}

TEST(IcoImage, RefusesWhatItCannotRead) {
  auto good = make_ico(32, 32, [](auto, auto) { return 9; }, [](auto, auto) { return false; });
  struct Case {
    std::string name;
    std::string data;
    std::uint32_t size;
    std::string error;
  } cases[] = {
      {"empty", "", 32, "not an icon file"},
      {"wrong size", good, 16, "no icon image of the requested size"},
      {"truncated", good.substr(0, good.size() - 10), 32, "icon image is truncated"},
      {"monochrome", make_ico(32, 1, [](auto, auto) { return 0; }, [](auto, auto) { return 0; }),
       32, "monochrome icons are not supported"},
      {"directory cut", good.substr(0, 12), 32, "icon directory is truncated"},
  };
  for (const auto& c : cases) {
    auto icon = read_ico_image(c.data, c.size);
    ASSERT_FALSE(icon.has_value()) << c.name;
    EXPECT_EQ(icon.error().message, c.error) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::config
