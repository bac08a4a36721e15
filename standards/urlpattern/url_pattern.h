// URL patterns after the WHATWG URL Pattern Standard.
//
// compile() builds a UrlPattern from a constructor string such as
// "https://*.example.com/app/:page" (optionally against a base URL) or from
// a component dictionary; test() and exec() match a URL, given as a string
// (with an optional base) or as a dictionary of components, against it.
// Each component compiles to the standard's regular expression, run with
// std::regex after translation; what std::regex cannot do faithfully
// (lookbehind, \p{...}, \q{...}, modifier groups, captures inside repeated
// groups, ...; see regex_translation.h) is a compile error, never a silent
// mismatch.
//
// Errors are values: compile() returns the reason a pattern is invalid.
// Matching never fails; a URL that does not parse, or a component that does
// not canonicalise, simply does not match. So does a component longer than
// kMaxRegexSubjectLength (2048) bytes whose pattern needs the regular
// expression, since std::regex recurses per character, and (with libc++) a
// match that backtracks past the library's limit. Components that are fixed
// text, optionally ending in a plain "*" (such as the "*" of an unspecified
// component), match at any length. Backtracking stays polynomial for
// patterns without regexp groups of their own, except repeated groups whose
// custom prefix and suffix lack the delimiter, such as "{-:part}+".
//
// A UrlPattern is an immutable value, cheap to copy (copies share the
// compiled state); test() and exec() may run on any number of threads.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "standards/urlpattern/pattern_types.h"

namespace tavrin::url {
struct Url;
}

namespace tavrin::urlpattern {

// One component's part of a match: the canonicalised input and the named
// groups in pattern order ("0", "1", ... for unnamed ones). A group that took
// no part in the match is nullopt.
struct ComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// What was passed to exec(): the URL string and then its base URL if one was
// given, the dictionary, or the href of a parsed URL.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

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

class UrlPattern {
 public:
  // The compiled components; opaque, shared by copies.
  struct Compiled;

  // The normalised pattern string of each component.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  // Whether any component uses a regular expression group of its own.
  bool has_regexp_groups() const;

  bool test(std::string_view url, std::optional<std::string_view> base_url = std::nullopt) const;
  bool test(const UrlPatternInit& input) const;
  std::optional<UrlPatternResult> exec(
      std::string_view url, std::optional<std::string_view> base_url = std::nullopt) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
  // A URL already parsed (with url::parse).
  bool test(const url::Url& url) const;
  std::optional<UrlPatternResult> exec(const url::Url& url) const;

 private:
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled);
  friend std::expected<UrlPattern, PatternError> compile(const UrlPatternInit&, UrlPatternOptions);

  std::shared_ptr<const Compiled> compiled_;
};

// From a constructor string. Without a base URL the string must name its
// protocol ("https://..."); a relative one is an error.
std::expected<UrlPattern, PatternError> compile(std::string_view constructor_string,
                                                UrlPatternOptions options = {});
std::expected<UrlPattern, PatternError> compile(std::string_view constructor_string,
                                                std::string_view base_url,
                                                UrlPatternOptions options = {});
// From a component dictionary; components not given (and not taken from
// init.base_url) match anything.
std::expected<UrlPattern, PatternError> compile(const UrlPatternInit& init,
                                                UrlPatternOptions options = {});

}  // namespace tavrin::urlpattern
