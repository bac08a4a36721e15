// Reads one image out of a Windows icon file (.ico) as RGBA, the way the
// Windows icon loader hands it over: 32-bit colour taken as is, and when no
// pixel carries alpha, alpha taken from the AND mask (masked-out pixels 0,
// all others 255). Only 32-bit BMP entries are read; PNG entries and other
// depths are refused.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "framework/core/error.h"
#include "framework/core/icon.h"

namespace tavrin::config {

// The entry `size` pixels square of `ico`, or an error when there is none
// or it cannot be read.
std::expected<app::Icon, app::Error> read_ico_image(std::string_view ico, std::uint32_t size);

}  // namespace tavrin::config
