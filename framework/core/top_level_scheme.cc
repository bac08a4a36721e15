#include "framework/core/top_level_scheme.h"

#include <algorithm>

#include "standards/url/url.h"

namespace tavrin::app {

bool is_allowed_top_level_scheme(std::string_view uri,
                                 std::span<const std::string> module_schemes) {
  auto parsed = url::parse(uri);
  if (!parsed) return false;
  std::string scheme = parsed->protocol();
  scheme.pop_back();  // the ':'
  if (scheme == "https" || scheme == "http" || scheme == "about") return true;
  return std::find(module_schemes.begin(), module_schemes.end(), scheme) != module_schemes.end();
}

}  // namespace tavrin::app
