#include "standards/urlpattern/remote_pattern.h"

#include "standards/urlpattern/constructor_string_parser.h"

namespace tavrin::urlpattern {

std::expected<UrlPattern, PatternError> compile_remote_pattern(std::string_view constructor_string) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return std::unexpected(std::move(init.error()));
  if (!init->protocol) {
    return std::unexpected(PatternError{"a remote URL pattern must name its protocol"});
  }
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  return compile(*init);
}

}  // namespace tavrin::urlpattern
