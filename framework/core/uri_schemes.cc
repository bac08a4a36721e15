#include "framework/core/uri_schemes.h"

#include <algorithm>
#include <array>

#include "standards/url/url.h"

namespace tavrin::app {
namespace {

// Schemes with a meaning of their own to the URL standard or the engines;
// a module serving one would change what every page means by it.
constexpr std::array<std::string_view, 12> kReserved{
    "about", "blob", "data", "file", "ftp", "http", "https", "javascript", "ws", "wss",
    "resource", "webkit-pdfjs-viewer"};

bool well_formed(std::string_view scheme) {
  if (scheme.empty() || scheme[0] < 'a' || scheme[0] > 'z') return false;
  return std::ranges::all_of(scheme, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::expected<std::vector<std::string>, Error> module_uri_schemes(const ModuleStore& modules) {
  std::vector<std::string> schemes;
  for (const auto& m : modules.modules()) {
    for (const auto& handler : m.uri_scheme_handlers) {
      const std::string& s = handler.scheme;
      const auto refuse = [&](const char* why) {
        return std::unexpected(Error{"module " + m.name + ": URI scheme '" + s + "' " + why});
      };
      if (!well_formed(s)) return refuse("is not a lower-case URL scheme");
      if (std::ranges::find(kReserved, s) != kReserved.end()) {
        return refuse("has a meaning of its own and cannot be served by a module");
      }
      if (!handler.handle) return refuse("has no handler");
      if (std::ranges::find(schemes, s) != schemes.end()) {
        return refuse("is served by another module already");
      }
      schemes.push_back(s);
    }
  }
  return schemes;
}

std::expected<UriSchemeResponse, std::string> serve_uri_scheme(const ModuleStore& modules,
                                                               std::string_view scheme,
                                                               std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed) return std::unexpected("invalid URL: " + parsed.error().reason);
  if (parsed->scheme != scheme) return std::unexpected("the URL is not of scheme " + std::string(scheme));
  for (const auto& m : modules.modules()) {
    for (const auto& handler : m.uri_scheme_handlers) {
      if (handler.scheme == scheme) return handler.handle(*parsed);
    }
  }
  return std::unexpected("no module serves scheme " + std::string(scheme));
}

}  // namespace tavrin::app
