#include "config/ico_image.h"

#include <cstring>

namespace tavrin::config {
namespace {

std::uint32_t le16(std::string_view d, std::size_t at) {
  return static_cast<std::uint8_t>(d[at]) | static_cast<std::uint8_t>(d[at + 1]) << 8;
}
std::uint32_t le32(std::string_view d, std::size_t at) {
  return le16(d, at) | le16(d, at + 2) << 16;
}

std::unexpected<app::Error> fail(const char* why) { return std::unexpected(app::Error{why}); }

}  // namespace

std::expected<app::Icon, app::Error> read_ico_image(std::string_view ico, std::uint32_t size) {
  if (ico.size() < 6 || le16(ico, 0) != 0 || le16(ico, 2) != 1) return fail("not an icon file");
  const std::uint32_t count = le16(ico, 4);
  if (ico.size() < 6 + 16ull * count) return fail("icon directory is truncated");

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16ull * i;
    // A stored width or height of 0 means 256.
    std::uint32_t w = static_cast<std::uint8_t>(ico[entry]);
    std::uint32_t h = static_cast<std::uint8_t>(ico[entry + 1]);
    if (w == 0) w = 256;
    if (h == 0) h = 256;
    if (w != size || h != size) continue;

    const std::uint32_t bytes = le32(ico, entry + 8);
    const std::uint32_t offset = le32(ico, entry + 12);
    if (offset > ico.size() || bytes > ico.size() - offset) return fail("icon image is truncated");
    std::string_view dib = ico.substr(offset, bytes);
    if (dib.size() < 40 || le32(dib, 0) < 40) return fail("icon image is not a bitmap");
    const std::uint32_t header = le32(dib, 0);
    if (le32(dib, 4) != w || le32(dib, 8) != 2 * h) return fail("icon bitmap has the wrong size");
    if (le16(dib, 14) != 32) return fail("monochrome icons are not supported");
    if (le32(dib, 16) != 0) return fail("compressed icon bitmaps are not supported");

    const std::size_t color_bytes = std::size_t{w} * h * 4;
    const std::size_t mask_stride = ((w + 31) / 32) * 4;
    const std::size_t mask_bytes = mask_stride * h;
    if (header > dib.size() || dib.size() - header < color_bytes + mask_bytes) {
      return fail("icon bitmap is truncated");
    }
    const auto* color = reinterpret_cast<const std::uint8_t*>(dib.data() + header);
    const auto* mask = color + color_bytes;

    app::Icon icon{w, h, std::vector<std::uint8_t>(color_bytes)};
    bool any_alpha = false;
    // Bitmap rows run bottom to top; the image is top to bottom.
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::uint8_t* src = color + std::size_t{h - 1 - y} * w * 4;
      std::memcpy(&icon.rgba[std::size_t{y} * w * 4], src, std::size_t{w} * 4);
    }
    for (std::size_t p = 3; p < color_bytes; p += 4) any_alpha |= icon.rgba[p] != 0;
    if (!any_alpha) {
      for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = mask + std::size_t{h - 1 - y} * mask_stride;
        for (std::uint32_t x = 0; x < w; ++x) {
          const bool masked_out = row[x / 8] & (0x80 >> (x % 8));
          icon.rgba[(std::size_t{y} * w + x) * 4 + 3] = masked_out ? 0 : 255;
        }
      }
    }
    for (std::size_t p = 0; p < color_bytes; p += 4) std::swap(icon.rgba[p], icon.rgba[p + 2]);
    return icon;
  }
  return fail("no icon image of the requested size");
}

}  // namespace tavrin::config
