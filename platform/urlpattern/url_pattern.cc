/*
 * Builds a UrlPattern out of eight component patterns and matches URLs against it component by
 * component. The string form of compile() ends in the UrlPatternInit form, which normalises the
 * members, fills gaps with "*" and compiles each one into its own Component. On the matching side,
 * exec() and test() turn a string, a component set or a parsed URL into Inputs and pass it to
 * match(), where all eight components must match. Compiling stops at the first error, while a URL
 * that cannot be parsed or canonicalised gives nullopt, just like a mismatch.
 */
#include "urlpattern/url_pattern.h"

#include <array>
#include <tuple>

#include "urlpattern/canonicalize.h"
#include "urlpattern/constructor_string_parser.h"
#include "urlpattern/init_processing.h"
#include "urlpattern/special_scheme.h"
#include "urlpattern/utf8.h"

namespace tavrin::urlpattern {
namespace {

// Judges by the first two characters alone: "[::1]", "{[" and "\[" openings all count as IPv6.
// compile() uses the answer to choose the hostname encoding.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

bool init_is_valid_utf8(const UrlPatternInit& init) {
  for (const auto* member : {&init.protocol, &init.username, &init.password, &init.hostname, &init.port,
                             &init.pathname, &init.search, &init.hash, &init.base_url}) {
    if (*member && !is_valid_utf8(**member)) return false;
  }
  return true;
}

// Prefixes the reason with the component, so "empty regexp group" becomes "pathname: empty regexp
// group".
PatternError in_component(std::string_view component, const PatternError& error) {
  return PatternError{std::string(component) + ": " + error.reason};
}

}  // namespace

std::optional<std::string> ComponentResult::group(std::string_view name) const {
  for (const auto& [group_name, value] : groups) {
    if (group_name == name) return value;
  }
  return std::nullopt;
}

std::expected<UrlPattern, PatternError> compile(std::string_view constructor_string,
                                                std::optional<std::string_view> base_url,
                                                const UrlPatternOptions& options) {
  if (!is_valid_utf8(constructor_string)) return std::unexpected(PatternError{"pattern is not valid UTF-8"});
  auto init = parse_constructor_string(constructor_string, protocol_pattern_matches_special_scheme);
  if (!init) return std::unexpected(in_component("protocol", init.error()));
  // With a base URL the protocol may still be inherited. Without one, the overload below would
  // quietly turn it into "*".
  if (!base_url && !init->protocol) {
    return std::unexpected(PatternError{"a pattern without a protocol needs a base URL"});
  }
  // The base URL's UTF-8 is checked by the overload below, together with the other members.
  if (base_url) init->base_url = std::string(*base_url);
  return compile(*init, options);
}

std::expected<UrlPattern, PatternError> compile(const UrlPatternInit& init, const UrlPatternOptions& options) {
  if (!init_is_valid_utf8(init)) return std::unexpected(PatternError{"pattern is not valid UTF-8"});
  auto processed = process_init(init, InitType::kPattern, UrlPatternInit{});
  if (!processed) return std::unexpected(processed.error());
  UrlPatternInit& p = *processed;
  // Gaps are filled only after process_init(), since a "*" set earlier would stand in the way of a
  // value inherited from base_url. From here on all eight members can be dereferenced.
  for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                       &p.search, &p.hash}) {
    if (!*member) *member = "*";
  }
  // A URL on its scheme's default port carries no port, so protocol "https" with port "443" must
  // become port "" to match it. Both comparisons are on the pattern text: a protocol pattern such
  // as "http{s}?" is not a scheme name and keeps its port as written.
  if (url::is_special_scheme(*p.protocol)) {
    const auto port = url::default_port(*p.protocol);
    if (port && *p.port == std::to_string(*port)) p.port = "";
  }

  UrlPattern pattern;
  // Leaves `out` untouched on failure. The `options` parameter hides the outer UrlPatternOptions,
  // so each call must pass the PatternOptions it wants.
  const auto compile_into = [](Component& out, std::string_view name, const std::string& input,
                               const EncodingCallback& encode,
                               const PatternOptions& options) -> std::expected<void, PatternError> {
    auto component = Component::compile(input, encode, options);
    if (!component) return std::unexpected(in_component(name, component.error()));
    out = std::move(*component);
    return {};
  };
  const EncodingCallback port_encoding = [](std::string_view value) { return canonicalize_port(value); };

  if (auto ok = compile_into(pattern.protocol_, "protocol", *p.protocol, canonicalize_protocol, kDefaultOptions); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = compile_into(pattern.username_, "username", *p.username, canonicalize_username, kDefaultOptions); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = compile_into(pattern.password_, "password", *p.password, canonicalize_password, kDefaultOptions); !ok) {
    return std::unexpected(ok.error());
  }
  // The choice is made on the processed hostname, before it is compiled, because the encoding
  // callback is an input to Component::compile().
  const EncodingCallback hostname_encoding =
      hostname_pattern_is_ipv6(*p.hostname) ? EncodingCallback(canonicalize_ipv6_hostname)
                                            : EncodingCallback(canonicalize_hostname);
  if (auto ok = compile_into(pattern.hostname_, "hostname", *p.hostname, hostname_encoding, kHostnameOptions); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = compile_into(pattern.port_, "port", *p.port, port_encoding, kDefaultOptions); !ok) {
    return std::unexpected(ok.error());
  }
  // ignore_case reaches only pathname, search and hash; the five components compiled above use the
  // defaults or kHostnameOptions, without the caller's setting.
  PatternOptions compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  // Needs protocol_ to be compiled already. A protocol pattern that matches at least one special
  // scheme gets hierarchical path handling with kPathnameOptions; others have their pathname
  // treated as opaque. The "*" protocol matches "https", for example, and so takes the first
  // branch.
  if (matches_special_scheme(pattern.protocol_)) {
    PatternOptions path_options = kPathnameOptions;
    path_options.ignore_case = options.ignore_case;
    if (auto ok = compile_into(pattern.pathname_, "pathname", *p.pathname, canonicalize_pathname, path_options); !ok) {
      return std::unexpected(ok.error());
    }
  } else if (auto ok = compile_into(pattern.pathname_, "pathname", *p.pathname, canonicalize_opaque_pathname,
                                    compile_options);
             !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = compile_into(pattern.search_, "search", *p.search, canonicalize_search, compile_options); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = compile_into(pattern.hash_, "hash", *p.hash, canonicalize_hash, compile_options); !ok) {
    return std::unexpected(ok.error());
  }
  return pattern;
}

bool UrlPattern::has_regexp_groups() const {
  // Stops at the first component that has one.
  for (const Component* c : {&protocol_, &username_, &password_, &hostname_, &port_, &pathname_, &search_, &hash_}) {
    if (c->has_regexp_groups()) return true;
  }
  return false;
}

// The strings match() compares, one for each component. Both places that build an Inputs, from()
// and match_init(), list the values by position, and since all members are strings, a changed
// member order would swap components without a compile error.
struct UrlPattern::Inputs {
  std::string protocol;
  std::string username;
  std::string password;
  std::string hostname;
  std::string port;
  std::string pathname;
  std::string search;
  std::string hash;

  static Inputs from(const url::Url& url) {
    // An absent host, port, query or fragment becomes "", so patterns cannot tell it from an empty
    // one.
    return Inputs{url.scheme,
                  url.username,
                  url.password,
                  url.host ? url.host->serialized : std::string(),
                  url.port ? std::to_string(*url.port) : std::string(),
                  url.pathname(),
                  url.query.value_or(std::string()),
                  url.fragment.value_or(std::string())};
  }
};

// Shared end of all exec() and test() calls. With want_groups false, only whether a result exists
// is meaningful: the ComponentResult members stay empty.
std::optional<UrlPatternResult> UrlPattern::match(const Inputs& inputs, std::vector<UrlPatternInput> echo,
                                                  bool want_groups) const {
  UrlPatternResult result;
  // Most selective components first, so a mismatch costs little.
  const std::array<std::tuple<const Component*, const std::string*, ComponentResult*>, 8> order = {{
      {&protocol_, &inputs.protocol, &result.protocol},
      {&hostname_, &inputs.hostname, &result.hostname},
      {&port_, &inputs.port, &result.port},
      {&username_, &inputs.username, &result.username},
      {&password_, &inputs.password, &result.password},
      {&pathname_, &inputs.pathname, &result.pathname},
      {&search_, &inputs.search, &result.search},
      {&hash_, &inputs.hash, &result.hash},
  }};
  // The tuples point into `result` and `inputs`, so groups are written straight into place. On a
  // mismatch the partly filled result is dropped.
  for (const auto& [component, input, out] : order) {
    if (!want_groups) {
      if (!component->matches(*input)) return std::nullopt;
      continue;
    }
    auto groups = component->exec(*input);
    if (!groups) return std::nullopt;
    out->input = *input;
    out->groups = std::move(*groups);
  }
  result.inputs = std::move(echo);
  return result;
}

std::optional<UrlPatternResult> UrlPattern::match_init(const UrlPatternInit& input, bool want_groups) const {
  // Input that cannot be canonicalised is simply not matched.
  auto applied = process_init(input, InitType::kUrl, UrlPatternInit{"", "", "", "", "", "", "", "", std::nullopt});
  if (!applied) return std::nullopt;
  // The dereferences are unchecked, so process_init() must hand back all eight members set; the
  // empty strings passed above are the defaults for members the input lacks.
  Inputs inputs{*applied->protocol, *applied->username, *applied->password, *applied->hostname,
                *applied->port,     *applied->pathname, *applied->search,   *applied->hash};
  return match(inputs, {UrlPatternInput(input)}, want_groups);
}

std::optional<UrlPatternResult> UrlPattern::match_string(std::string_view url_string,
                                                         std::optional<std::string_view> base_url,
                                                         bool want_groups) const {
  // The echo lists the URL first, then the base URL if there is one, both as the caller wrote
  // them.
  std::vector<UrlPatternInput> echo{UrlPatternInput(std::string(url_string))};
  std::optional<url::Url> base;
  if (base_url) {
    auto parsed = url::parse(*base_url);
    // A bad base URL means no match, even when url_string is absolute and would parse without it.
    if (!parsed) return std::nullopt;
    base = std::move(*parsed);
    echo.emplace_back(std::string(*base_url));
  }
  // The parser gets a pointer into `base`, which therefore has to stay alive through this call.
  auto parsed = url::parse(url_string, base ? &*base : nullptr);
  if (!parsed) return std::nullopt;
  return match(Inputs::from(*parsed), std::move(echo), want_groups);
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url, std::optional<std::string_view> base_url) const {
  return match_string(url, base_url, true);
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  return match_init(input, true);
}

std::optional<UrlPatternResult> UrlPattern::exec(const url::Url& url) const {
  // There is no original string to echo, so the serialised URL takes its place.
  return match(Inputs::from(url), {UrlPatternInput(url.href())}, true);
}

bool UrlPattern::test(std::string_view url, std::optional<std::string_view> base_url) const {
  return match_string(url, base_url, false).has_value();
}

bool UrlPattern::test(const UrlPatternInit& input) const { return match_init(input, false).has_value(); }

// The echo is left empty because the result is thrown away, which also saves serialising the URL.
bool UrlPattern::test(const url::Url& url) const { return match(Inputs::from(url), {}, false).has_value(); }

}  // namespace tavrin::urlpattern
