// The one place where the system's error codes (GetLastError values and
// HRESULTs) become the application layer's error values.
#pragma once

#include <windows.h>

#include <string>

#include "framework/core/error.h"

namespace tavrin::win32 {

// The system's own wording of `code` (FormatMessageW), without the trailing
// line break; "unknown error" when it has none.
std::string system_message(DWORD code);

// "<system's wording> (os error <code>)".
app::Error system_error(DWORD code);
// system_error(GetLastError()), read at once.
app::Error last_error();
// "<system's wording> (HRESULT 0x<8 hex digits>)".
app::Error hresult_error(HRESULT result);

}  // namespace tavrin::win32
