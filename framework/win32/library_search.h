// Where the process looks for the libraries it loads by name. A folder that
// anyone could have written to (the current folder, a PATH entry) must
// never supply one: a library of the same name planted there would run as
// the program.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

#include "framework/core/error.h"

namespace tavrin::win32 {

// From here on, libraries loaded by name (and their dependencies) come only
// from the program's own folder, the system folder and folders added with
// AddDllDirectory; the current folder and PATH are no longer searched.
// Call first thing in the program, before any library is loaded by name.
void restrict_library_search();

// Loads `file_name` from the folder holding the program's executable, by
// its full path. The error is the system's reason.
std::expected<HMODULE, app::Error> load_library_beside_program(const std::wstring& file_name);

}  // namespace tavrin::win32
