// Which proxy the environment names for a request.
#include "updater/transport/proxy_env.h"

#include <gtest/gtest.h>

#include <map>

namespace tavrin::updater {
namespace {

Environment env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ProxyFromEnvironment, Table) {
  struct Case {
    std::map<std::string, std::string> vars;
    const char* scheme;
    const char* proxy;
    const char* no_proxy;
  };
  const Case cases[] = {
      {{}, "https", "", ""},
      {{{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:2"}},
       "https",
       "http://upper:1",
       ""},
      {{{"https_proxy", "http://lower:2"}}, "https", "http://lower:2", ""},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:2"}}, "https", "http://lower:2", ""},
      {{{"ALL_PROXY", "socks5://all:3"}}, "https", "socks5://all:3", ""},
      {{{"all_proxy", "socks5://all:3"}}, "http", "socks5://all:3", ""},
      {{{"ALL_PROXY", "http://all:3"}, {"HTTPS_PROXY", "http://s:4"}}, "https", "http://s:4", ""},
      {{{"HTTP_PROXY", "http://plain:5"}}, "https", "", ""},
      {{{"HTTPS_PROXY", "http://s:4"}}, "http", "", ""},
      {{{"HTTP_PROXY", "http://plain:5"}}, "http", "http://plain:5", ""},
      {{{"HTTP_PROXY", "http://plain:5"}, {"http_proxy", "http://low:6"}},
       "http",
       "http://plain:5",
       ""},
      // A CGI program: HTTP_PROXY may come from a request's "Proxy" header.
      {{{"HTTP_PROXY", "http://evil:7"}, {"REQUEST_METHOD", "GET"}}, "http", "", ""},
      {{{"HTTP_PROXY", "http://evil:7"}, {"http_proxy", "http://low:6"}, {"REQUEST_METHOD", "GET"}},
       "http",
       "http://low:6",
       ""},
      {{{"HTTP_PROXY", "http://evil:7"}, {"ALL_PROXY", "http://all:3"}, {"REQUEST_METHOD", ""}},
       "http",
       "http://all:3",
       ""},
      {{{"HTTPS_PROXY", "http://s:4"}, {"REQUEST_METHOD", "GET"}}, "https", "http://s:4", ""},
      {{{"NO_PROXY", "a.test,.b.test"}, {"no_proxy", "c.test"}}, "https", "", "a.test,.b.test"},
      {{{"no_proxy", "*"}}, "http", "", "*"},
  };
  for (const auto& c : cases) {
    const EnvironmentProxy got = proxy_from_environment(c.scheme, env_of(c.vars));
    std::string vars;
    for (const auto& [k, v] : c.vars) vars += k + "=" + v + " ";
    EXPECT_EQ(got.proxy, c.proxy) << c.scheme << " with " << vars;
    EXPECT_EQ(got.no_proxy, c.no_proxy) << c.scheme << " with " << vars;
  }
}

}  // namespace
}  // namespace tavrin::updater
