// Plain value types shared by the URL pattern code and its callers.
#pragma once

#include <optional>
#include <string>

namespace tavrin::urlpattern {

// Why a pattern did not compile, or a component could not be canonicalised:
// a short, lower-case reason for people reading a log line.
struct PatternError {
  std::string reason;
};

// The standard's URLPatternInit dictionary. A member that is nullopt was not
// given; an empty string was given as empty.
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

struct UrlPatternOptions {
  // Match pathname, search and hash without regard to ASCII case (the other
  // components are compared as canonicalised).
  bool ignore_case = false;
};

}  // namespace tavrin::urlpattern
