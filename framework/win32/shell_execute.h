// Starting things through the Windows shell (ShellExecuteW). Neither call
// waits for what it started. Callable from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "framework/core/error.h"

namespace tavrin::win32 {

// Opens `url` with its default handler (the default verb, the URL as the
// file, shown normally) or, with `program`, starts that program with the
// URL unchanged as its parameter string.
std::expected<void, app::Error> open_url(const std::string& url,
                                         const std::optional<std::string>& program);

// Starts `file` with the verb "open", `parameters` as its parameter
// string, no working directory and SW_SHOW. The system asks for elevation
// when the file requires it; a refusal is an error like any other.
std::expected<void, app::Error> start_installer(const std::string& file,
                                                const std::string& parameters);

}  // namespace tavrin::win32
