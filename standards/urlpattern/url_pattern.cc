#include "standards/urlpattern/url_pattern.h"

#include "standards/url/url.h"
#include "standards/urlpattern/canonicalize.h"
#include "standards/urlpattern/component.h"
#include "standards/urlpattern/constructor_string_parser.h"
#include "standards/urlpattern/init_processing.h"

namespace tavrin::urlpattern {

struct UrlPattern::Compiled {
  Component protocol;
  Component username;
  Component password;
  Component hostname;
  Component port;
  Component pathname;
  Component search;
  Component hash;
};

namespace {

// The eight components of a URL being matched, canonicalised.
struct ComponentValues {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

// "Hostname pattern is an IPv6 address": "[...", "{[..." or "\[...".
bool is_ipv6_hostname_pattern(std::string_view hostname) {
  if (hostname.size() < 2) return false;
  return hostname[0] == '[' || ((hostname[0] == '{' || hostname[0] == '\\') && hostname[1] == '[');
}

std::expected<Component, PatternError> compile_component(std::string_view name,
                                                         std::string_view input,
                                                         EncodingCallback encode,
                                                         const ParseOptions& options) {
  auto component = Component::compile(input, encode, options);
  if (!component) {
    return std::unexpected(PatternError{std::string(name) + ": " + component.error().reason});
  }
  return component;
}

}  // namespace

UrlPattern::UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

const std::string& UrlPattern::protocol() const { return compiled_->protocol.pattern_string(); }
const std::string& UrlPattern::username() const { return compiled_->username.pattern_string(); }
const std::string& UrlPattern::password() const { return compiled_->password.pattern_string(); }
const std::string& UrlPattern::hostname() const { return compiled_->hostname.pattern_string(); }
const std::string& UrlPattern::port() const { return compiled_->port.pattern_string(); }
const std::string& UrlPattern::pathname() const { return compiled_->pathname.pattern_string(); }
const std::string& UrlPattern::search() const { return compiled_->search.pattern_string(); }
const std::string& UrlPattern::hash() const { return compiled_->hash.pattern_string(); }

bool UrlPattern::has_regexp_groups() const {
  const Compiled& c = *compiled_;
  for (const Component* component : {&c.protocol, &c.username, &c.password, &c.hostname, &c.port,
                                     &c.pathname, &c.search, &c.hash}) {
    if (component->has_regexp_groups()) return true;
  }
  return false;
}

std::expected<UrlPattern, PatternError> compile(const UrlPatternInit& init,
                                                UrlPatternOptions options) {
  auto processed = process_init(init, InitType::kPattern);
  if (!processed) return std::unexpected(std::move(processed.error()));
  UrlPatternInit& p = *processed;
  for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                       &p.search, &p.hash}) {
    if (!*member) *member = "*";
  }
  if (const auto default_port = url::default_port(*p.protocol);
      default_port && *p.port == std::to_string(*default_port)) {
    p.port = "";
  }

  auto protocol = compile_component("protocol", *p.protocol, canonicalize_protocol, default_options());
  if (!protocol) return std::unexpected(std::move(protocol.error()));
  auto username = compile_component("username", *p.username, canonicalize_username, default_options());
  if (!username) return std::unexpected(std::move(username.error()));
  auto password = compile_component("password", *p.password, canonicalize_password, default_options());
  if (!password) return std::unexpected(std::move(password.error()));
  auto hostname = compile_component(
      "hostname", *p.hostname,
      is_ipv6_hostname_pattern(*p.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname_callback,
      hostname_options());
  if (!hostname) return std::unexpected(std::move(hostname.error()));
  auto port = compile_component("port", *p.port, canonicalize_port_callback, default_options());
  if (!port) return std::unexpected(std::move(port.error()));

  ParseOptions compile_options = default_options();
  compile_options.ignore_case = options.ignore_case;
  std::expected<Component, PatternError> pathname = std::unexpected(PatternError{});
  if (matches_special_scheme(*protocol)) {
    ParseOptions path_options = pathname_options();
    path_options.ignore_case = options.ignore_case;
    pathname = compile_component("pathname", *p.pathname, canonicalize_pathname, path_options);
  } else {
    pathname =
        compile_component("pathname", *p.pathname, canonicalize_opaque_pathname, compile_options);
  }
  if (!pathname) return std::unexpected(std::move(pathname.error()));
  auto search = compile_component("search", *p.search, canonicalize_search, compile_options);
  if (!search) return std::unexpected(std::move(search.error()));
  auto hash = compile_component("hash", *p.hash, canonicalize_hash, compile_options);
  if (!hash) return std::unexpected(std::move(hash.error()));

  return UrlPattern(std::make_shared<const UrlPattern::Compiled>(UrlPattern::Compiled{
      std::move(*protocol), std::move(*username), std::move(*password), std::move(*hostname),
      std::move(*port), std::move(*pathname), std::move(*search), std::move(*hash)}));
}

std::expected<UrlPattern, PatternError> compile(std::string_view constructor_string,
                                                UrlPatternOptions options) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return std::unexpected(std::move(init.error()));
  if (!init->protocol) {
    return std::unexpected(PatternError{"a relative pattern needs a base URL"});
  }
  return compile(*init, options);
}

std::expected<UrlPattern, PatternError> compile(std::string_view constructor_string,
                                                std::string_view base_url,
                                                UrlPatternOptions options) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return std::unexpected(std::move(init.error()));
  init->base_url = std::string(base_url);
  return compile(*init, options);
}

namespace {

// Matches each component in turn; the first that fails decides.
std::optional<UrlPatternResult> match_values(const UrlPattern::Compiled& c, ComponentValues values,
                                             std::vector<UrlPatternInput> inputs) {
  UrlPatternResult result;
  result.inputs = std::move(inputs);
  const auto match = [](const Component& component, std::string& value, ComponentResult& out) {
    auto groups = component.match(value);
    if (!groups) return false;
    out.input = std::move(value);
    out.groups = std::move(*groups);
    return true;
  };
  if (match(c.protocol, values.protocol, result.protocol) &&
      match(c.username, values.username, result.username) &&
      match(c.password, values.password, result.password) &&
      match(c.hostname, values.hostname, result.hostname) &&
      match(c.port, values.port, result.port) &&
      match(c.pathname, values.pathname, result.pathname) &&
      match(c.search, values.search, result.search) && match(c.hash, values.hash, result.hash)) {
    return result;
  }
  return std::nullopt;
}

std::optional<UrlPatternResult> match_url(const UrlPattern::Compiled& compiled, const url::Url& url,
                                          std::vector<UrlPatternInput> inputs) {
  ComponentValues values{url.scheme,        url.username,
                         url.password,      url.hostname(),
                         url.port_string(), url.pathname(),
                         url.query.value_or(""), url.fragment.value_or("")};
  return match_values(compiled, std::move(values), std::move(inputs));
}

}  // namespace

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url_string,
                                                 std::optional<std::string_view> base_url) const {
  std::vector<UrlPatternInput> inputs{std::string(url_string)};
  std::optional<url::Url> base;
  if (base_url) {
    auto parsed_base = url::parse(*base_url);
    if (!parsed_base) return std::nullopt;
    base = std::move(*parsed_base);
    inputs.emplace_back(std::string(*base_url));
  }
  auto parsed = url::parse(url_string, base ? &*base : nullptr);
  if (!parsed) return std::nullopt;
  return match_url(*compiled_, *parsed, std::move(inputs));
}

std::optional<UrlPatternResult> UrlPattern::exec(const url::Url& url) const {
  return match_url(*compiled_, url, {url.href()});
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  const UrlPatternInit empty{"", "", "", "", "", "", "", "", std::nullopt};
  auto processed = process_init(input, InitType::kUrl, empty);
  if (!processed) return std::nullopt;
  ComponentValues values{*processed->protocol, *processed->username, *processed->password,
                         *processed->hostname, *processed->port,     *processed->pathname,
                         *processed->search,   *processed->hash};
  return match_values(*compiled_, std::move(values), {input});
}

bool UrlPattern::test(std::string_view url_string, std::optional<std::string_view> base_url) const {
  return exec(url_string, base_url).has_value();
}

bool UrlPattern::test(const UrlPatternInit& input) const { return exec(input).has_value(); }

bool UrlPattern::test(const url::Url& url) const { return exec(url).has_value(); }

}  // namespace tavrin::urlpattern
