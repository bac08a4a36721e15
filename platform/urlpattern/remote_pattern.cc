/*
 * Compiles a constructor string into a pattern whose path, query and fragment match anything
 * unless the string narrows them.
 */
#include "urlpattern/remote_pattern.h"

#include "urlpattern/constructor_string_parser.h"
#include "urlpattern/special_scheme.h"
#include "urlpattern/utf8.h"

namespace tavrin::urlpattern {
std::expected<UrlPattern, PatternError> compile_remote_pattern(std::string_view constructor_string) {
  if (!is_valid_utf8(constructor_string)) return std::unexpected(PatternError{"pattern is not valid UTF-8"});
  auto init = parse_constructor_string(constructor_string, protocol_pattern_matches_special_scheme);
  if (!init) return std::unexpected(init.error());
  // Without this check compile() would fill the absent protocol with "*".
  if (!init->protocol) {
    return std::unexpected(PatternError{"a remote URL pattern must start with a protocol, such as https://"});
  }
  // Widening has to come before compile(), because an empty member left as it is matches only the
  // empty string.
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  return compile(*init);
}

}  // namespace tavrin::urlpattern
