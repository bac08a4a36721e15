// The error value of every URL pattern operation that can fail.
#pragma once

#include <string>

namespace tavrin::urlpattern {

// A short, lower-case reason such as "duplicate group name" or "invalid
// hostname", meant for a log line or a settings diagnostic, not for matching.
struct PatternError {
  std::string reason;

  bool operator==(const PatternError&) const = default;
};

}  // namespace tavrin::urlpattern
