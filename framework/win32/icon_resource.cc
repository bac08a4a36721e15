#include "framework/win32/icon_resource.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "framework/win32/system_error.h"
#include "framework/win32/unique_handle.h"

namespace tavrin::win32 {
namespace {

std::unexpected<app::Error> fail(std::string why) { return std::unexpected(app::Error{std::move(why)}); }

// `bitmap` as top-down 32-bit pixels, `width` x `height`, into a buffer
// that starts zero-filled.
std::expected<std::vector<std::uint8_t>, app::Error> read_pixels(HDC dc, HBITMAP bitmap, int width,
                                                                 int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 0);
  const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info,
                              DIB_RGB_COLORS);
  if (lines < height) {
    return fail("could not read the icon bitmap (" + std::to_string(lines < 0 ? 0 : lines) +
                " of " + std::to_string(height) + " rows)");
  }
  return pixels;
}

}  // namespace

std::expected<app::Icon, app::Error> icon_pixels(HICON icon, int width, int height) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::unexpected(last_error());
  // Both bitmaps are ours now, whatever happens below.
  UniqueBitmap color(info.hbmColor);
  UniqueBitmap mask(info.hbmMask);
  if (!color) return fail("monochrome icons are not supported");

  UniqueDc dc(CreateCompatibleDC(nullptr));
  if (!dc) return std::unexpected(last_error());
  auto pixels = read_pixels(dc.get(), color.get(), width, height);
  if (!pixels) return std::unexpected(pixels.error());

  bool any_alpha = false;
  for (std::size_t p = 3; p < pixels->size(); p += 4) any_alpha |= (*pixels)[p] != 0;
  if (!any_alpha) {
    auto mask_pixels = read_pixels(dc.get(), mask.get(), width, height);
    if (!mask_pixels) return std::unexpected(mask_pixels.error());
    for (std::size_t p = 0; p < pixels->size(); p += 4) {
      (*pixels)[p + 3] = (*mask_pixels)[p] == 0 ? 255 : 0;
    }
  }
  for (std::size_t p = 0; p < pixels->size(); p += 4) std::swap((*pixels)[p], (*pixels)[p + 2]);
  return app::Icon{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                   std::move(*pixels)};
}

std::expected<app::Icon, app::Error> load_icon_resource(HMODULE module, int id) {
  int width = GetSystemMetrics(SM_CXICON);
  int height = GetSystemMetrics(SM_CYICON);
  if (width < 1) width = 32;
  if (height < 1) height = 32;
  UniqueIcon icon(static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
  if (!icon) return std::unexpected(last_error());
  return icon_pixels(icon.get(), width, height);
}

std::optional<app::Icon> default_window_icon() {
  HMODULE self = GetModuleHandleW(nullptr);
  if (self == nullptr) return std::nullopt;
  auto icon = load_icon_resource(self, kAppIconResource);
  // Not fatal: the window simply has no icon of ours.
  if (!icon) return std::nullopt;
  return std::move(*icon);
}

HICON create_icon(const app::Icon& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  UniqueBitmap color(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || bits == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t p = 0; p < image.rgba.size(); p += 4) {
    out[p] = image.rgba[p + 2];
    out[p + 1] = image.rgba[p + 1];
    out[p + 2] = image.rgba[p];
    out[p + 3] = image.rgba[p + 3];
  }
  // An all-clear mask (rows padded to 16 bits): the colour bitmap's alpha
  // decides.
  const std::vector<std::uint8_t> clear(((image.width + 15) / 16) * 2 * std::size_t{image.height}, 0);
  UniqueBitmap mask(CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1,
                                 1, clear.data()));
  if (!mask) return nullptr;
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color.get();
  info.hbmMask = mask.get();
  return CreateIconIndirect(&info);
}

}  // namespace tavrin::win32
