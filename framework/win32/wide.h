// UTF-8 (the portable code's text) to and from UTF-16 (the Windows API's).
#pragma once

#include <string>
#include <string_view>

namespace tavrin::win32 {

// Ill-formed input becomes U+FFFD; neither direction fails.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

}  // namespace tavrin::win32
