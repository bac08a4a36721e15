#include "standards/url/icu_runtime.h"

#include <unicode/uchar.h>
#include <unicode/uversion.h>

namespace tavrin::url {

bool icu_available() {
  // Every ICU knows its Unicode version; the Windows binding answers 0.0
  // when it found no system ICU to bind to.
  UVersionInfo version{};
  u_getUnicodeVersion(version);
  return version[0] != 0;
}

}  // namespace tavrin::url
