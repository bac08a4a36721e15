// Reads a published release the way the shell does: for each platform key,
// an updater built for that platform checks the endpoint and downloads and
// verifies the package (the signature must name the announced version).
//
//   release_check ENDPOINT PUBKEY_BASE64 RUNNING_VERSION KEY=FILE...
//
// Prints one line per key: "KEY ok <version>" when the verified bytes equal
// FILE, else "KEY error <text>". Exit status 0 when every key is ok.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "updater/updater.h"

namespace updater = tavrin::updater;

namespace {

std::optional<updater::BuildPlatform> platform_of(std::string_view key) {
  const std::pair<std::string_view, updater::BuildPlatform> kKeys[] = {
      {"windows-x86_64-nsis", {"windows", "x86_64", updater::BundleType::kNsis}},
      {"windows-x86_64-msi", {"windows", "x86_64", updater::BundleType::kMsi}},
      {"windows-x86_64", {"windows", "x86_64", std::nullopt}},
      {"linux-x86_64-deb", {"linux", "x86_64", updater::BundleType::kDeb}},
      {"linux-x86_64-appimage", {"linux", "x86_64", updater::BundleType::kAppImage}},
  };
  for (const auto& [name, platform] : kKeys) {
    if (name == key) return platform;
  }
  return std::nullopt;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The version of the verified package, or the error's text.
std::expected<std::string, std::string> fetch(const updater::UpdaterConfig& config,
                                              const std::string& key, const std::string& file) {
  auto made = updater::Updater::create(config);
  if (!made) return std::unexpected(made.error().message);
  auto found = made->check();
  if (!found) return std::unexpected(found.error().message);
  if (!*found) return std::unexpected("no newer release");
  if ((*found)->target != key) return std::unexpected("chose " + (*found)->target);
  auto bytes = updater::download(**found);
  if (!bytes) return std::unexpected(bytes.error().message);
  const std::string expected = read_file(file);
  if (expected.empty() || bytes->size() != expected.size() ||
      std::memcmp(expected.data(), bytes->data(), expected.size()) != 0) {
    return std::unexpected("downloaded bytes differ from " + file);
  }
  return (*found)->version;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  auto endpoint = tavrin::url::parse(argv[1]);
  auto running = tavrin::semver::Version::parse(argv[3]);
  if (!endpoint || !running) return 2;
  int failures = 0;
  for (int i = 4; i < argc; ++i) {
    const std::string pair = argv[i];
    const auto eq = pair.find('=');
    const std::string key = pair.substr(0, eq);
    auto platform = platform_of(key);
    if (eq == std::string::npos || !platform) return 2;
    updater::UpdaterConfig config;
    config.settings.endpoints = {*endpoint};
    config.settings.pubkey = argv[2];
    config.settings.require_signed_version = true;
    config.current_version = *running;
    config.product_name = "Tavrin";
    config.platform = *platform;
    auto result = fetch(config, key, pair.substr(eq + 1));
    if (result) {
      std::printf("%s ok %s\n", key.c_str(), result->c_str());
    } else {
      std::printf("%s error %s\n", key.c_str(), result.error().c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
