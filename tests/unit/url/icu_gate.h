// Cases that need the run-time ICU where it is absent (the Windows build on
// a system without icu.dll, such as Wine): a non-ASCII domain then fails
// with "idna unavailable", a legacy encoding with "unsupported encoding".
// Such outcomes test nothing there, so the tables count them as skipped.
// With ICU (always on Linux) neither outcome is ever skipped.
#pragma once

#include "standards/url/icu_runtime.h"
#include "standards/url/url.h"

namespace tavrin::url::testing {

inline constexpr char kNoIcuReason[] = "no ICU on this system";

inline bool skipped_without_icu(const ParseError& error) {
  return !icu_available() &&
         (error.reason == "idna unavailable" || error.reason == "unsupported encoding");
}

}  // namespace tavrin::url::testing
