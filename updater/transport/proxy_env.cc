#include "updater/transport/proxy_env.h"

#include <cstdlib>
#include <initializer_list>

namespace tavrin::updater {
namespace {

std::string first_set(const Environment& env, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    if (auto value = env(name); value && !value->empty()) return *value;
  }
  return {};
}

}  // namespace

Environment process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

EnvironmentProxy proxy_from_environment(std::string_view scheme, const Environment& env) {
  EnvironmentProxy out;
  if (scheme == "https") {
    out.proxy = first_set(env, {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"});
  } else if (env("REQUEST_METHOD")) {
    out.proxy = first_set(env, {"http_proxy", "ALL_PROXY", "all_proxy"});
  } else {
    out.proxy = first_set(env, {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"});
  }
  out.no_proxy = first_set(env, {"NO_PROXY", "no_proxy"});
  return out;
}

}  // namespace tavrin::updater
