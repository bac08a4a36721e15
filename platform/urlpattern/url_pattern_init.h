// A URL (or URL pattern) given component by component.
#pragma once

#include <optional>
#include <string>

namespace tavrin::urlpattern {

// Absent members differ from empty ones: an absent pattern component is a
// wildcard (or inherited from base_url), an empty one matches only "".
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  bool operator==(const UrlPatternInit&) const = default;
};

}  // namespace tavrin::urlpattern
