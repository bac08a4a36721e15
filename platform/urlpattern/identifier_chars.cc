/*
 * Tests identifier membership with ICU's binary properties, accepting "$", "_" and the joiners
 * directly.
 */
#include "urlpattern/identifier_chars.h"

#include <unicode/uchar.h>

namespace tavrin::urlpattern {

bool is_valid_name_code_point(char32_t cp, bool first) {
  if (cp == U'$' || cp == U'_') return true;
  // Keeps out-of-range values from reaching the signed cast and ICU.
  if (cp > 0x10FFFF) return false;
  const auto c = static_cast<UChar32>(cp);
  if (first) return u_hasBinaryProperty(c, UCHAR_ID_START) != 0;
  // Zero-width (non-)joiners continue identifiers in ECMAScript.
  if (cp == 0x200C || cp == 0x200D) return true;
  return u_hasBinaryProperty(c, UCHAR_ID_CONTINUE) != 0;
}

}  // namespace tavrin::urlpattern
