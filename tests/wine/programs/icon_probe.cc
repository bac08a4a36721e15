// Prints the icons the Windows layer reads, one line each:
//   resource <width> <height> <hex RGBA>   the executable's icon group 32512
//   no-alpha <width> <height> <hex RGBA>   an icon without alpha made here
//   monochrome error <text>                an icon without a colour bitmap
// This program carries the shell's resources, so "resource" is the
// shell's default window icon.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/win32/icon_resource.h"
#include "framework/win32/unique_handle.h"

namespace {

using tavrin::win32::UniqueBitmap;
using tavrin::win32::UniqueIcon;

constexpr int kSize = 32;

void print(const char* name, const std::expected<tavrin::app::Icon, tavrin::app::Error>& icon) {
  if (!icon) {
    std::printf("%s error %s\n", name, icon.error().message.c_str());
    return;
  }
  std::printf("%s %u %u ", name, icon->width, icon->height);
  for (auto byte : icon->rgba) std::printf("%02x", byte);
  std::printf("\n");
}

// Colours (x*8, y*8, x+y) and alpha 0 everywhere; the mask is set where
// (x + 2y) % 5 == 0.
bool mask_bit(int x, int y) { return (x + 2 * y) % 5 == 0; }

std::vector<std::uint8_t> mask_rows(int height_rows, int offset_rows) {
  const int stride = ((kSize + 15) / 16) * 2;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * height_rows, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (mask_bit(x, y)) rows[(y + offset_rows) * stride + x / 8] |= 0x80 >> (x % 8);
    }
  }
  return rows;
}

std::expected<tavrin::app::Icon, tavrin::app::Error> no_alpha_icon() {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kSize;
  info.bmiHeader.biHeight = -kSize;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap color(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  auto* px = static_cast<std::uint8_t*>(bits);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      std::uint8_t* p = px + (y * kSize + x) * 4;
      p[0] = static_cast<std::uint8_t>(x + y);  // blue
      p[1] = static_cast<std::uint8_t>(y * 8);  // green
      p[2] = static_cast<std::uint8_t>(x * 8);  // red
      p[3] = 0;
    }
  }
  const auto rows = mask_rows(kSize, 0);
  UniqueBitmap mask(CreateBitmap(kSize, kSize, 1, 1, rows.data()));
  ICONINFO icon_info{TRUE, 0, 0, mask.get(), color.get()};
  UniqueIcon icon(CreateIconIndirect(&icon_info));
  return tavrin::win32::icon_pixels(icon.get(), kSize, kSize);
}

std::expected<tavrin::app::Icon, tavrin::app::Error> monochrome_icon() {
  // A monochrome icon's mask holds the AND rows above the XOR rows.
  const auto rows = mask_rows(2 * kSize, 0);
  UniqueBitmap mask(CreateBitmap(kSize, 2 * kSize, 1, 1, rows.data()));
  ICONINFO icon_info{TRUE, 0, 0, mask.get(), nullptr};
  UniqueIcon icon(CreateIconIndirect(&icon_info));
  return tavrin::win32::icon_pixels(icon.get(), kSize, kSize);
}

}  // namespace

int main() {
  auto resource = tavrin::win32::default_window_icon();
  if (resource) {
    print("resource", *resource);
  } else {
    std::printf("resource none\n");
  }
  print("no-alpha", no_alpha_icon());
  print("monochrome", monochrome_icon());
  return 0;
}
