// The system proxy settings as the process environment gives them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::updater {

// The value of an environment variable, or none.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
Environment process_environment();

struct EnvironmentProxy {
  std::string proxy;     // empty: connect directly
  std::string no_proxy;  // comma-separated hosts/domains/addresses, "*" for all
  bool operator==(const EnvironmentProxy&) const = default;
};

// For a URL of `scheme` ("http" or "https"), the first variable that is
// set and not empty:
//   https: HTTPS_PROXY, https_proxy, ALL_PROXY, all_proxy
//   http:  HTTP_PROXY (skipped when REQUEST_METHOD is set, as in a CGI
//          program, where a client could set it through a "Proxy" header),
//          http_proxy, ALL_PROXY, all_proxy
// and the exemptions of NO_PROXY, else no_proxy.
EnvironmentProxy proxy_from_environment(std::string_view scheme, const Environment& env);

}  // namespace tavrin::updater
