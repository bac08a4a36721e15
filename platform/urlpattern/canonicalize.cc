/*
 * Turns literal component text into the spelling a parsed URL would have, by feeding it to the URL
 * parser or a setter on a throwaway URL and reading the matching field back. Each call builds its
 * own dummy, so nothing is shared between calls. Parser errors are converted to PatternError by
 * invalid(); the username and password setters have no error path here. The IPv6 function does not
 * use the parser at all and filters characters itself.
 */
#include "urlpattern/canonicalize.h"

#include <string>

#include "url/url.h"

namespace tavrin::urlpattern {
namespace {

// The URL "https://dummy.invalid/", built directly rather than parsed.
url::Url dummy_url() {
  url::Url dummy;
  dummy.scheme = "https";
  dummy.host = url::Host{url::HostKind::kDomain, "dummy.invalid"};
  dummy.path = std::vector<std::string>{""};
  return dummy;
}

std::unexpected<PatternError> invalid(std::string_view component, const url::ParseError& error) {
  std::string reason = "invalid " + std::string(component);
  // The parser's reason is appended only when there is one, so the message is either "invalid
  // port" or "invalid port (reason)".
  if (!error.reason.empty()) reason += " (" + error.reason + ")";
  return std::unexpected(PatternError{std::move(reason)});
}

bool is_ascii_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Canonical canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  std::string input(value);
  // The suffix completes the value into a whole URL, so the scheme is parsed by the ordinary
  // rules: "HTTPS" comes back as "https".
  input += "://dummy.invalid/";
  auto parsed = url::parse(input);
  if (!parsed) return invalid("protocol", parsed.error());
  return std::move(parsed->scheme);
}

Canonical canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  url::set_username(dummy, value);
  return std::move(dummy.username);
}

Canonical canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  url::set_password(dummy, value);
  return std::move(dummy.password);
}

Canonical canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  if (auto ok = url::parse_with_override(value, dummy, url::StateOverride::kHostname); !ok) {
    return invalid("hostname", ok.error());
  }
  return dummy.host ? dummy.host->serialized : std::string();
}

// Checks the character set only, not the shape of an address, so a fragment such as "[2001:DB8:"
// passes and becomes "[2001:db8:".
Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (const char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return std::unexpected(PatternError{"invalid IPv6 hostname"});
    }
    // Only A to F can still be upper case here; adding 32 maps 'A' (65) to 'a' (97).
    result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return result;
}

Canonical canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  // Replaces the dummy's "https", which would otherwise make the parser drop 443 even when no
  // protocol was given.
  dummy.scheme = protocol ? std::string(*protocol) : std::string();
  if (auto ok = url::parse_with_override(value, dummy, url::StateOverride::kPort); !ok) {
    return invalid("port", ok.error());
  }
  return dummy.port ? std::to_string(*dummy.port) : std::string();
}

Canonical canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The parser would prepend a "/" to a relative piece of path; give it
  // one of our own (with a character, so "." stays a segment) and take
  // both off again.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  url::Url dummy = dummy_url();
  // The dummy starts with one empty segment; parsed segments would be added after it and give a
  // doubled slash.
  dummy.path = std::vector<std::string>{};
  if (auto ok = url::parse_with_override(modified, dummy, url::StateOverride::kPathStart); !ok) {
    return invalid("pathname", ok.error());
  }
  std::string result = dummy.pathname();
  // "foo" is parsed as "/-foo", and removing two characters restores "foo". Dot segments can
  // remove the "-" as well, leaving just "/", and substr(2) would throw on that.
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

Canonical canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  // Storing a string instead of a segment list makes the path opaque, so it is not split at
  // slashes.
  dummy.path = std::string();
  if (auto ok = url::parse_with_override(value, dummy, url::StateOverride::kOpaquePath); !ok) {
    return invalid("pathname", ok.error());
  }
  return dummy.pathname();
}

Canonical canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  dummy.query = std::string();
  if (auto ok = url::parse_with_override(value, dummy, url::StateOverride::kQuery); !ok) {
    return invalid("search", ok.error());
  }
  return dummy.query.value_or(std::string());
}

Canonical canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  dummy.fragment = std::string();
  if (auto ok = url::parse_with_override(value, dummy, url::StateOverride::kFragment); !ok) {
    return invalid("hash", ok.error());
  }
  return dummy.fragment.value_or(std::string());
}

}  // namespace tavrin::urlpattern
