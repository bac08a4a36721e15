// The HTTP client options that the request settings of a check or a
// download imply.
#pragma once

#include "updater/transport/http_client.h"
#include "updater/updater.h"

namespace tavrin::updater {

inline HttpClientOptions client_options(const RequestSettings& request) {
  HttpClientOptions options;
  options.user_agent = user_agent();
  options.timeout = request.timeout;
  options.proxy = request.proxy;
  options.accept_invalid_certs = request.accept_invalid_certs;
  options.accept_invalid_hostnames = request.accept_invalid_hostnames;
  options.stall_timeout = request.limits.stall_timeout;
  return options;
}

// The configured headers plus `Accept: <accept>` unless they hold one.
inline std::vector<Header> with_accept(std::vector<Header> headers, std::string_view accept) {
  if (!has_header(headers, "Accept")) headers.push_back(Header{"Accept", std::string(accept)});
  return headers;
}

}  // namespace tavrin::updater
