#include "standards/urlpattern/canonicalize.h"

#include <string>

#include "standards/url/url.h"
#include "standards/urlpattern/code_points.h"

namespace tavrin::urlpattern {
namespace {

using url::StateOverride;
using url::Url;

Canonical invalid(std::string_view component, std::string_view value) {
  return std::unexpected(
      PatternError{"invalid " + std::string(component) + " '" + std::string(value) + "'"});
}

bool run_parser(std::string_view input, Url& dummy, StateOverride state) {
  return url::parse_with_override(input, dummy, state).has_value();
}

}  // namespace

Canonical canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  // A whole dummy URL rather than a scheme state override: the override
  // refuses to switch between special and non-special schemes.
  auto parsed = url::parse(std::string(value) + "://dummy.test");
  if (!parsed) return invalid("protocol", value);
  return parsed->scheme;
}

Canonical canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy;
  url::set_username(dummy, value);
  return dummy.username;
}

Canonical canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy;
  url::set_password(dummy, value);
  return dummy.password;
}

Canonical canonicalize_hostname(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  Url dummy;
  dummy.scheme = protocol.empty() ? "https" : std::string(protocol);
  if (!run_parser(value, dummy, StateOverride::kHostname)) return invalid("hostname", value);
  return dummy.host ? dummy.host->serialized : std::string();
}

Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    const auto code = static_cast<unsigned char>(c);
    if (!is_ascii_hex_digit(code) && c != '[' && c != ']' && c != ':') {
      return invalid("IPv6 hostname", value);
    }
    result += static_cast<char>(to_ascii_lower(code));
  }
  return result;
}

Canonical canonicalize_port(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  Url dummy;
  dummy.scheme = protocol;
  if (!run_parser(value, dummy, StateOverride::kPort)) return invalid("port", value);
  return dummy.port ? std::to_string(*dummy.port) : std::string();
}

Canonical canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // A leading "/-" keeps a relative pathname from being read as a path
  // start; it is cut off again below.
  const bool leading_slash = value.front() == '/';
  const std::string modified = leading_slash ? std::string(value) : "/-" + std::string(value);
  Url dummy;
  if (!run_parser(modified, dummy, StateOverride::kPathStart)) return invalid("pathname", value);
  std::string result = dummy.pathname();
  if (!leading_slash) result.erase(0, 2);
  return result;
}

Canonical canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy;
  dummy.path = std::string();
  if (!run_parser(value, dummy, StateOverride::kOpaquePath)) return invalid("pathname", value);
  return dummy.pathname();
}

Canonical canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy;
  dummy.query = std::string();
  if (!run_parser(value, dummy, StateOverride::kQuery)) return invalid("search", value);
  return dummy.query.value_or(std::string());
}

Canonical canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy;
  dummy.fragment = std::string();
  if (!run_parser(value, dummy, StateOverride::kFragment)) return invalid("hash", value);
  return dummy.fragment.value_or(std::string());
}

Canonical canonicalize_hostname_callback(std::string_view value) {
  return canonicalize_hostname(value);
}

Canonical canonicalize_port_callback(std::string_view value) { return canonicalize_port(value); }

}  // namespace tavrin::urlpattern
