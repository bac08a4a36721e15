// Icons between the Windows icon functions and the application layer's
// RGBA images.
#pragma once

#include <windows.h>

#include <expected>
#include <optional>

#include "framework/core/error.h"
#include "framework/core/icon.h"

namespace tavrin::win32 {

// The resource identifier of the executable's application icon group.
inline constexpr int kAppIconResource = 32512;

// The pixels of `icon` at `width` x `height`, rows top to bottom, RGBA.
// When no pixel of the colour bitmap has alpha, alpha comes from the mask
// (0 where the mask is set, 255 elsewhere). Fails for an icon without a
// colour bitmap ("monochrome icons are not supported") and when fewer rows
// than `height` can be read. `icon` stays owned by the caller.
std::expected<app::Icon, app::Error> icon_pixels(HICON icon, int width, int height);

// Loads icon resource `id` of `module` at the system's large-icon size and
// returns its pixels; the icon is destroyed on every path.
std::expected<app::Icon, app::Error> load_icon_resource(HMODULE module, int id);

// The running executable's icon group 32512 at the large-icon size, or
// none when it cannot be had (the window then has no icon of ours).
std::optional<app::Icon> default_window_icon();

// A new icon made from `image` (its alpha as the transparency); the caller
// destroys it. Null when the system cannot make it.
HICON create_icon(const app::Icon& image);

}  // namespace tavrin::win32
