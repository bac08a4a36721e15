/*
 * Decides whether a protocol pattern covers a special scheme by running the compiled pattern
 * against each scheme name until one matches.
 */
#include "urlpattern/special_scheme.h"

#include <array>

#include "urlpattern/canonicalize.h"

namespace tavrin::urlpattern {

// Matching rather than comparing text means "http{s}?" counts, through "http".
bool matches_special_scheme(const Component& protocol) {
  static constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http",
                                                                      "https", "ws", "wss"};
  for (const std::string_view scheme : kSpecialSchemes) {
    if (protocol.matches(scheme)) return true;
  }
  return false;
}

std::expected<bool, PatternError> protocol_pattern_matches_special_scheme(std::string_view protocol_pattern) {
  // A pattern that does not compile is reported as an error, not as false.
  auto component = Component::compile(protocol_pattern, canonicalize_protocol, kDefaultOptions);
  if (!component) return std::unexpected(component.error());
  return matches_special_scheme(*component);
}

}  // namespace tavrin::urlpattern
