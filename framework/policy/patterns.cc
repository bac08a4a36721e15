#include "framework/policy/patterns.h"

#include <string>
#include <utility>

#include "standards/urlpattern/remote_pattern.h"

namespace tavrin::acl {

std::expected<LabelPattern, Error> compile_label_pattern(std::string_view text,
                                                         std::string_view kind) {
  auto glob = glob::Glob::compile(text);
  if (!glob) {
    return std::unexpected(Error{"invalid " + std::string(kind) + " pattern '" +
                                 std::string(text) + "': " + glob.error().message()});
  }
  return LabelPattern{std::string(text), std::move(*glob)};
}

std::expected<RemoteContext, Error> compile_remote_pattern(std::string_view text) {
  auto pattern = urlpattern::compile_remote_pattern(text);
  if (!pattern) {
    return std::unexpected(
        Error{"invalid remote URL pattern '" + std::string(text) + "': " + pattern.error().reason});
  }
  return RemoteContext{std::string(text), std::move(*pattern)};
}

}  // namespace tavrin::acl
