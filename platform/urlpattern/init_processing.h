// Completes a UrlPatternInit: strips component separators (":", "?",
// "#"), fills components in from base_url, resolves a relative pathname
// and, for URLs being matched, canonicalises every component.
// Pure functions, thread-safe.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "urlpattern/pattern_error.h"
#include "urlpattern/url_pattern_init.h"

namespace tavrin::urlpattern {

enum class InitType {
  kPattern,  // components are pattern strings: kept as written
  kUrl,      // components are URL parts: canonicalised
};

// `defaults` supplies the starting value of each component (base_url is
// ignored): all absent for patterns, all empty for URLs.
std::expected<UrlPatternInit, PatternError> process_init(const UrlPatternInit& init, InitType type,
                                                         const UrlPatternInit& defaults);

// Escapes pattern syntax in text taken from a base URL.
std::string process_base_url_string(std::string_view input, InitType type);

}  // namespace tavrin::urlpattern
