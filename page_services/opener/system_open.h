// Opening an address with the system's programs: one implementation per
// platform, chosen by the build. Neither form waits for what it started.
// Callable from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "framework/core/error.h"

namespace tavrin::page_services::opener {

// Without `program`: the desktop's default handler for the address (its
// "open" action: the default browser for http and https, the mail client
// for mailto, ...). With `program`: that program, started directly (never
// through a shell) with `url` unchanged as its argument. Errors carry the
// system's own text.
std::expected<void, app::Error> open_with_system(const std::string& url,
                                                 const std::optional<std::string>& program);

}  // namespace tavrin::page_services::opener
