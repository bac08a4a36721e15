// URL patterns: match URLs against patterns such as
// "https://*.example.com/books/:id" or {hostname: "example.com",
// pathname: "/app/*"}, after the WHATWG URL Pattern Standard.
//
// A UrlPattern is immutable once compiled; test() and exec() may be called
// from several threads at once. Errors are values, never exceptions.
//
// Differences from a JavaScript engine, all in regexp groups "(...)":
// lookbehind, \p{...}, multi-character \q{...}, inline modifiers and
// duplicate group names are refused at compile time; a pattern whose
// regexp groups use lookahead or backreferences never matches a component
// longer than kMaxBacktrackingInput bytes (see compiled_regex.h).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "url/url.h"
#include "urlpattern/component.h"
#include "urlpattern/pattern_error.h"
#include "urlpattern/url_pattern_init.h"

namespace tavrin::urlpattern {

struct UrlPatternOptions {
  bool ignore_case = false;  // for pathname, search and hash
};

// What was matched: a URL string (or base URL string), or a component set.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct ComponentResult {
  std::string input;   // the canonical component that was matched
  NamedGroups groups;  // in pattern order; unnamed groups are "0", "1", ...

  // The value of group `name`: nullopt when there is no such group or it
  // did not take part in the match.
  std::optional<std::string> group(std::string_view name) const;
};

struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;
  ComponentResult protocol;
  ComponentResult username;
  ComponentResult password;
  ComponentResult hostname;
  ComponentResult port;
  ComponentResult pathname;
  ComponentResult search;
  ComponentResult hash;
};

class UrlPattern;

// From a constructor string. Without `base_url` the string must start with
// a protocol ("https://..."); with it, it may be relative ("/app/*").
std::expected<UrlPattern, PatternError> compile(std::string_view constructor_string,
                                                std::optional<std::string_view> base_url = std::nullopt,
                                                const UrlPatternOptions& options = {});

// From components; absent ones are wildcards or come from init.base_url.
std::expected<UrlPattern, PatternError> compile(const UrlPatternInit& init,
                                                const UrlPatternOptions& options = {});

class UrlPattern {
 public:
  // The normalised pattern string of each component.
  const std::string& protocol() const { return protocol_.pattern_string(); }
  const std::string& username() const { return username_.pattern_string(); }
  const std::string& password() const { return password_.pattern_string(); }
  const std::string& hostname() const { return hostname_.pattern_string(); }
  const std::string& port() const { return port_.pattern_string(); }
  const std::string& pathname() const { return pathname_.pattern_string(); }
  const std::string& search() const { return search_.pattern_string(); }
  const std::string& hash() const { return hash_.pattern_string(); }

  // Whether any component uses a custom regexp group "(...)".
  bool has_regexp_groups() const;

  // A URL string, resolved against `base_url` when given. A string that is
  // not a URL matches nothing.
  std::optional<UrlPatternResult> exec(std::string_view url,
                                       std::optional<std::string_view> base_url = std::nullopt) const;
  // Components, canonicalised first; completed from input.base_url.
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
  std::optional<UrlPatternResult> exec(const url::Url& url) const;

  bool test(std::string_view url, std::optional<std::string_view> base_url = std::nullopt) const;
  bool test(const UrlPatternInit& input) const;
  bool test(const url::Url& url) const;

  // The compiled components, for diagnostics and tests.
  const Component& protocol_component() const { return protocol_; }
  const Component& pathname_component() const { return pathname_; }

 private:
  friend std::expected<UrlPattern, PatternError> compile(const UrlPatternInit&, const UrlPatternOptions&);

  struct Inputs;
  std::optional<UrlPatternResult> match(const Inputs& inputs, std::vector<UrlPatternInput> echo,
                                        bool want_groups) const;
  std::optional<UrlPatternResult> match_init(const UrlPatternInit& input, bool want_groups) const;
  std::optional<UrlPatternResult> match_string(std::string_view url, std::optional<std::string_view> base_url,
                                               bool want_groups) const;

  Component protocol_;
  Component username_;
  Component password_;
  Component hostname_;
  Component port_;
  Component pathname_;
  Component search_;
  Component hash_;
};

}  // namespace tavrin::urlpattern
