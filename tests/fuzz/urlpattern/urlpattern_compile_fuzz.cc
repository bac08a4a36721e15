// Compiles the input as a URL pattern constructor string (alone, against a
// base URL, and as a remote pattern) and matches fixed URLs against what
// compiles. Inputs are capped at 4 KiB: std::regex compiles recursively.
// The URLs are short, which bounds its recursive matching too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "standards/urlpattern/remote_pattern.h"
#include "standards/urlpattern/url_pattern.h"

namespace {

using tavrin::urlpattern::PatternError;
using tavrin::urlpattern::UrlPattern;
using tavrin::urlpattern::UrlPatternInit;

constexpr std::size_t kMaxInput = 4096;

void exercise(const std::expected<UrlPattern, PatternError>& pattern) {
  if (!pattern) {
    if (pattern.error().reason.empty()) __builtin_trap();  // errors must say why
    return;
  }
  for (const char* url : {"https://user:pw@sub.example.com:8080/a/b/c.html?x=1&y=%20#frag",
                          "http://[::1]/", "data:text/plain,hi", "foo://h/p?q"}) {
    const auto result = pattern->exec(url);
    if (result.has_value() != pattern->test(url)) __builtin_trap();
  }
  UrlPatternInit input;
  input.pathname = "/a/b";
  input.hostname = "example.com";
  input.base_url = "https://example.com/base/";
  if (pattern->exec(input).has_value() != pattern->test(input)) __builtin_trap();

  // The normalised component patterns compile again.
  UrlPatternInit again;
  again.protocol = pattern->protocol();
  again.username = pattern->username();
  again.password = pattern->password();
  again.hostname = pattern->hostname();
  again.port = pattern->port();
  again.pathname = pattern->pathname();
  again.search = pattern->search();
  again.hash = pattern->hash();
  (void)tavrin::urlpattern::compile(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  exercise(tavrin::urlpattern::compile(text));
  exercise(tavrin::urlpattern::compile(text, "https://example.com/base/?q#h"));
  exercise(tavrin::urlpattern::compile_remote_pattern(text));
  return 0;
}
