// The named mutex a running program holds so that its installer can tell
// that it runs (its files cannot be removed or replaced while it does).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/core/error.h"

namespace tavrin::win32 {

// "Local\<identifier>": one per program and logon session.
std::wstring instance_mutex_name(std::string_view identifier);

// Creates (or opens, when another instance holds it) the mutex and keeps
// its handle for the rest of the process; the system lets it go when the
// process ends, however it ends. Call once, at start.
std::expected<void, app::Error> hold_instance_mutex(std::string_view identifier);

}  // namespace tavrin::win32
