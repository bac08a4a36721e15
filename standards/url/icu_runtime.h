// Whether the ICU this process runs with is there. On Linux it is linked
// in and always is; the Windows build binds the system's icu.dll at run
// time, which older Windows and Wine lack. Without it, non-ASCII domains
// fail with "idna unavailable", legacy encodings are unsupported and no
// non-ASCII code point counts as an identifier character; ASCII URLs are
// unaffected. Thread-safe.
#pragma once

namespace tavrin::url {

bool icu_available();

}  // namespace tavrin::url
