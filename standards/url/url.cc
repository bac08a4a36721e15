// The URL record's getters, the href serialiser and origins.
#include "standards/url/url.h"

#include "standards/url/ascii.h"
#include "standards/url/percent_encoding.h"

namespace tavrin::url {
namespace {

struct SpecialScheme {
  std::string_view scheme;
  std::optional<std::uint16_t> port;
};
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80},
    {"https", 443}, {"ws", 80}, {"wss", 443},
};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (special.scheme == scheme) return &special;
  }
  return nullptr;
}

void append_path(std::string& out, const Url& url) {
  if (const auto* opaque = std::get_if<std::string>(&url.path)) {
    out += *opaque;
    return;
  }
  for (const std::string& segment : std::get<std::vector<std::string>>(url.path)) {
    out.push_back('/');
    out += segment;
  }
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* special = find_special(scheme);
  return special != nullptr ? special->port : std::nullopt;
}

bool is_special_scheme(std::string_view scheme) { return find_special(scheme) != nullptr; }

bool Url::is_special() const { return is_special_scheme(scheme); }

bool Url::has_opaque_path() const { return std::holds_alternative<std::string>(path); }

bool Url::includes_credentials() const { return !username.empty() || !password.empty(); }

std::string Url::href() const {
  std::string out;
  out.reserve(scheme.size() + username.size() + password.size() +
              (host ? host->serialized.size() : 0) + 16 +
              (query ? query->size() : 0) + (fragment ? fragment->size() : 0));
  out += scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += host->serialized;
    if (port) {
      out.push_back(':');
      detail::append_decimal(out, *port);
    }
  } else if (const auto* segments = std::get_if<std::vector<std::string>>(&path);
             segments != nullptr && segments->size() > 1 && segments->front().empty()) {
    // Without "/." the path's leading empty segment would read as a host.
    out += "/.";
  }
  append_path(out, *this);
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_and_port() const {
  if (!host) return {};
  std::string out = host->serialized;
  if (port) {
    out.push_back(':');
    detail::append_decimal(out, *port);
  }
  return out;
}

std::string Url::hostname() const { return host ? host->serialized : std::string(); }

std::string Url::port_string() const {
  std::string out;
  if (port) detail::append_decimal(out, *port);
  return out;
}

std::string Url::pathname() const {
  std::string out;
  append_path(out, *this);
  return out;
}

std::string Url::search() const {
  if (!query || query->empty()) return {};
  return "?" + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  return "#" + *fragment;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL's origin is that of the URL in its path, when that is an
    // http(s) URL; anything else is opaque.
    auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
      scheme == "wss") {
    return scheme + "://" + host_and_port();
  }
  return "null";  // file: and every non-special scheme have opaque origins
}

void set_username(Url& url, std::string_view username) {
  url.username.clear();
  append_percent_encoded(url.username, username, PercentEncodeSet::kUserinfo);
}

void set_password(Url& url, std::string_view password) {
  url.password.clear();
  append_percent_encoded(url.password, password, PercentEncodeSet::kUserinfo);
}

}  // namespace tavrin::url
