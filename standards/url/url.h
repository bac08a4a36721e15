// URL records, parsing and serialisation after the WHATWG URL Standard.
//
// The URL record is a plain value: its members are the standard's URL
// record fields, so code that needs a "dummy URL" (URL pattern
// canonicalisation) can build and inspect one directly. All functions are
// pure and thread-safe; nothing here touches a platform header.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin::url {

// A parse failure: a short, lower-case reason such as "invalid host" or
// "missing scheme". Meant for people reading a log line, not for matching.
struct ParseError {
  std::string reason;
};

enum class HostKind {
  kDomain,  // ASCII domain after domain-to-ASCII
  kIpv4,    // serialised dotted-decimal
  kIpv6,    // serialised compressed form, with the brackets
  kOpaque,  // opaque host of a non-special URL
  kEmpty,   // the empty host
};

struct Host {
  HostKind kind = HostKind::kEmpty;
  // The host serialiser's output: "example.com", "192.0.2.1", "[::1]", ...
  std::string serialized;

  bool operator==(const Host&) const = default;
};

// The URL record. `path` holds either an opaque path (a string) or a list
// of segments.
struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;
  std::variant<std::string, std::vector<std::string>> path =
      std::vector<std::string>{};
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool has_opaque_path() const;
  bool includes_credentials() const;

  // The standard's API getters, each exactly as URL's attributes return them.
  std::string href() const;      // the URL serialiser's output
  std::string protocol() const;  // scheme + ":"
  std::string host_and_port() const;  // the `host` getter
  std::string hostname() const;
  std::string port_string() const;    // "" when the port is null
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query (query empty → "")
  std::string hash() const;    // "" or "#" + fragment (fragment empty → "")
  // ASCII serialisation of the origin: "https://example.com:8443" for
  // tuple origins, "null" for opaque ones (file:, data:, unknown schemes).
  std::string origin() const;

  bool operator==(const Url&) const = default;
};

// The basic URL parser: `input` against an optional `base`.
std::expected<Url, ParseError> parse(std::string_view input,
                                     const Url* base = nullptr);

// States that may be given as a state override, for callers that
// canonicalise one component at a time (URL patterns do this).
enum class StateOverride {
  kSchemeStart,
  kHost,
  kHostname,
  kPort,
  kPathStart,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The basic URL parser with `url` and a state override: updates `url` in
// place. Returns an error where the standard returns failure; where the
// standard merely returns (an ignored input) `url` is left as it is and the
// result is success. As in the standard, a failure can come after a change
// (kHost: "h:" sets the host, then fails on the empty port). With
// kOpaquePath, a `url` whose path is a segment list is first given an empty
// opaque path; kPathStart fails, changing nothing, on a URL with an opaque
// path (the URL API never gets there).
std::expected<void, ParseError> parse_with_override(std::string_view input,
                                                    Url& url,
                                                    StateOverride state);

// The standard's "set the username" / "set the password" algorithms.
void set_username(Url& url, std::string_view username);
void set_password(Url& url, std::string_view password);

// The host parser (isOpaque = !special), domain to ASCII included.
std::expected<Host, ParseError> parse_host(std::string_view input,
                                           bool is_opaque);

// Default port of a special scheme, or nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace tavrin::url
