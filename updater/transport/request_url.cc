#include "updater/transport/request_url.h"

#include <array>
#include <utility>

namespace tavrin::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

std::string encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == '+' || byte >= 0x7f) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::expected<url::Url, Error> request_url(const url::Url& endpoint,
                                           const semver::Version& current_version,
                                           std::string_view target, const BuildPlatform& platform) {
  const std::string version = encode_version(current_version.to_string());
  const std::string_view bundle =
      platform.bundle_type ? bundle_type_name(*platform.bundle_type) : "unknown";
  const std::array<std::pair<std::string_view, std::string_view>, 8> replacements = {{
      {"%7B%7Bcurrent_version%7D%7D", version},
      {"%7B%7Btarget%7D%7D", target},
      {"%7B%7Barch%7D%7D", platform.arch},
      {"%7B%7Bbundle_type%7D%7D", bundle},
      {"{{current_version}}", version},
      {"{{target}}", target},
      {"{{arch}}", platform.arch},
      {"{{bundle_type}}", bundle},
  }};
  std::string text = endpoint.href();
  for (const auto& [from, to] : replacements) replace_all(text, from, to);
  auto parsed = url::parse(text);
  if (!parsed) return std::unexpected(Error::from_url(text, parsed.error()));
  return std::move(*parsed);
}

}  // namespace tavrin::updater
