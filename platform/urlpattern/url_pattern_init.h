// A URL (or URL pattern) given component by component.
#pragma once

#include <optional>
#include <string>

namespace tavrin::urlpattern {

// Absent members differ from empty ones: an absent pattern component is a
// wildcard (or inherited from base_url), an empty one matches only "".
struct UrlPatternInit {
  std::optional<std::string> protocol = std::nullopt;
  std::optional<std::string> username = std::nullopt;
  std::optional<std::string> password = std::nullopt;
  std::optional<std::string> hostname = std::nullopt;
  std::optional<std::string> port = std::nullopt;
  std::optional<std::string> pathname = std::nullopt;
  std::optional<std::string> search = std::nullopt;
  std::optional<std::string> hash = std::nullopt;
  std::optional<std::string> base_url = std::nullopt;

  bool operator==(const UrlPatternInit&) const = default;
};

}  // namespace tavrin::urlpattern
