// "Process a URLPatternInit", after the URL Pattern Standard: fills
// components from the base URL and canonicalises them (type kUrl) or keeps
// them as pattern text (type kPattern). Internal to tavrin_urlpattern.
#pragma once

#include <expected>

#include "standards/urlpattern/pattern_types.h"

namespace tavrin::urlpattern {

enum class InitType { kPattern, kUrl };

// `defaults` supplies the components the result starts with (the standard's
// protocol ... hash arguments); its base_url is ignored. The result has no
// base_url. Fails on a base URL that does not parse and (kUrl) on a
// component that does not canonicalise.
std::expected<UrlPatternInit, PatternError> process_init(const UrlPatternInit& init, InitType type,
                                                         const UrlPatternInit& defaults = {});

// Whether `protocol` is one of the special schemes.
bool is_special_scheme(std::string_view protocol);

}  // namespace tavrin::urlpattern
