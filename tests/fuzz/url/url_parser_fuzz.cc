// Parses arbitrary input on its own and against fixed bases, and checks
// that every URL the parser produces serialises to an href that parses back
// to the same URL. The same input goes through each state override the way
// the URL API's setters use them, with the same check. Any violation aborts,
// as do crashes, hangs and over-reads (ASan).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "standards/url/percent_encoding.h"
#include "standards/url/url.h"

namespace {

using tavrin::url::parse;
using tavrin::url::StateOverride;
using tavrin::url::Url;

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& detail) {
  std::fprintf(stderr, "%s\ninput: %.*s\ndetail: %s\n", what, static_cast<int>(input.size()),
               input.data(), detail.c_str());
  std::abort();
}

// The href of `url` must parse, without a base, to `url` again.
void check_round_trip(const Url& url, std::string_view input) {
  const std::string href = url.href();
  auto reparsed = parse(href);
  if (!reparsed) fail("href does not parse", input, href + " (" + reparsed.error().reason + ")");
  if (reparsed->href() != href) fail("href changes on re-parse", input, href + " -> " + reparsed->href());
  if (!(*reparsed == url)) fail("record changes on re-parse", input, href);
  // The getters and the origin must hold up on anything parsed.
  (void)url.origin();
  (void)url.host_and_port();
  (void)url.search();
  (void)url.hash();
}

const Url& base(std::string_view text) {
  // Parsed once per process; the texts are valid.
  static const Url http = *parse("https://user:pass@example.com:8443/dir/file?q#f");
  static const Url file = *parse("file:///C:/dir/file");
  static const Url opaque = *parse("sc:opaque?q#f");
  static const Url non_special = *parse("sc://host/a/b");
  if (text == "file") return file;
  if (text == "opaque") return opaque;
  if (text == "sc") return non_special;
  return http;
}

constexpr StateOverride kOverrides[] = {
    StateOverride::kSchemeStart, StateOverride::kHost,      StateOverride::kHostname,
    StateOverride::kPort,        StateOverride::kPathStart, StateOverride::kOpaquePath,
    StateOverride::kQuery,       StateOverride::kFragment,
};

// Applies `state` to `url` as the URL API's setter for that component
// would; false where the API would not get there (or has no such setter).
bool apply_like_setter(Url& url, std::string_view input, StateOverride state) {
  const bool cannot_have_port =
      !url.host || url.host->kind == tavrin::url::HostKind::kEmpty || url.scheme == "file";
  switch (state) {
    case StateOverride::kSchemeStart:
      (void)tavrin::url::parse_with_override(std::string(input) + ":", url, state);
      return true;
    case StateOverride::kHost:
    case StateOverride::kHostname:
      if (url.has_opaque_path()) return false;
      break;
    case StateOverride::kPort:
      if (cannot_have_port || input.empty()) return false;
      break;
    case StateOverride::kPathStart:
      if (url.has_opaque_path()) return false;
      url.path = std::vector<std::string>{};
      break;
    case StateOverride::kOpaquePath:
      // No setter; URL patterns use it on a scratch URL. Must not crash.
      (void)tavrin::url::parse_with_override(input, url, state);
      (void)url.href();
      return false;
    case StateOverride::kQuery:
      url.query.emplace();
      break;
    case StateOverride::kFragment:
      url.fragment.emplace();
      break;
  }
  (void)tavrin::url::parse_with_override(input, url, state);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto url = parse(input)) check_round_trip(*url, input);
  for (const char* which : {"http", "file", "opaque", "sc"}) {
    if (auto url = parse(input, &base(which))) check_round_trip(*url, input);
  }

  // The URL API's setters are the state overrides behind the API's guards;
  // whatever they leave must still round-trip.
  for (const char* which : {"http", "file", "sc", "opaque"}) {
    for (StateOverride state : kOverrides) {
      Url url = base(which);
      if (apply_like_setter(url, input, state)) check_round_trip(url, input);
    }
  }
  {
    Url url = base("http");
    tavrin::url::set_username(url, input);
    tavrin::url::set_password(url, input);
    check_round_trip(url, input);
  }
  (void)tavrin::url::parse_host(input, false);
  (void)tavrin::url::parse_host(input, true);
  (void)tavrin::url::percent_encode_after_encoding("iso-2022-jp", input,
                                                   tavrin::url::PercentEncodeSet::kSpecialQuery);
  return 0;
}
