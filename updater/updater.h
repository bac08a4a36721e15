// The update client: asks the update endpoints for the manifest, decides
// whether it announces an update for this build, and downloads and
// verifies the package.
//
// Both operations block the calling thread while they talk to the network
// (run them on a worker of the shared runtime, never on the event-loop
// thread). They keep no state between calls: each builds its own HTTP
// client, so one check or download never sees anything of another.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "standards/semver/semver.h"
#include "updater/release/build_platform.h"
#include "updater/release/decision.h"
#include "updater/error.h"
#include "updater/transport/http_client.h"
#include "updater/release/manifest.h"
#include "updater/download/package_bytes.h"
#include "updater/settings.h"
#include "standards/url/url.h"

namespace tavrin::updater {

// Bounds that keep one bad endpoint from hanging or exhausting the shell.
struct Limits {
  std::chrono::milliseconds stall_timeout = kDefaultStallTimeout;  // 60 s
  std::size_t max_manifest_bytes = std::size_t{1} << 20;           // 1 MiB
  std::size_t max_package_bytes = std::size_t{1} << 30;            // 1 GiB
};

// How requests are made, for the check and again for the download.
struct RequestSettings {
  std::vector<Header> headers;  // extra headers, sent with every request
  std::optional<std::chrono::milliseconds> timeout;
  ProxySetting proxy = SystemProxy{};
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  bool require_signed_version = false;  // as configured; the check always requires it
  Limits limits;
};

// What a check found: a release newer than the running one, with the
// package for this build. Self-contained, so the download and the
// installation need nothing else.
struct Update {
  std::string current_version;  // canonical text, "1.4.0"
  std::string version;          // announced, canonical text, "1.5.0"
  std::optional<std::string> notes;
  std::optional<PublicationDate> date;
  std::string target;  // the platform key whose package was chosen
  url::Url download_url;
  std::string signature;  // base64 of the minisign signature file
  nlohmann::json raw_json;
  RequestSettings request;
  std::string pubkey;
  WindowsSettings installer;
  std::vector<std::string> args;  // the process's arguments, program first
  std::string product_name;
  std::optional<BundleType> bundle_type;  // what the packaging marker says
  std::filesystem::path executable;       // where the running program lives
  // The shell's exit clean-up, run just before an installer takes over.
  std::function<void()> before_exit;
};

// Everything an updater is made from.
struct UpdaterConfig {
  Settings settings;
  std::vector<Header> headers;
  std::optional<VersionComparator> version_comparator;
  semver::Version current_version;
  std::vector<std::string> args;
  std::function<void()> before_exit;
  std::string product_name;
  // Set in code only; the embedded settings leave them at these defaults.
  std::optional<std::chrono::milliseconds> timeout;
  ProxySetting proxy = SystemProxy{};
  std::optional<std::string> target;  // replaces the derived platform keys
  BuildPlatform platform = current_build_platform();
  Limits limits;
};

// "tavrin-updater/<version of the update client>".
const std::string& user_agent();

class Updater {
 public:
  // Fails with Error::no_endpoints() without endpoints, and with
  // Error::extract_path() when the running executable cannot be found.
  static std::expected<Updater, Error> create(UpdaterConfig config);

  // Asks the endpoints in order: a transport failure or an unusable
  // manifest is remembered and the next endpoint tried; a status outside
  // 2xx moves on remembering nothing; 204 means no update at once. Then
  // decides the version and chooses the package (even when the version is
  // not newer, so a manifest without this build's package always fails).
  // Result: an update, none (nullopt), or the error.
  std::expected<std::optional<Update>, Error> check() const;

  const UpdaterConfig& config() const { return config_; }

 private:
  Updater(UpdaterConfig config, std::filesystem::path executable)
      : config_(std::move(config)), executable_(std::move(executable)) {}

  RequestSettings request_settings() const;

  UpdaterConfig config_;
  std::filesystem::path executable_;
};

// Told of each piece of the package as it arrives: its size and the
// Content-Length, when the server gave one.
using ProgressHook = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
// Told once when the whole body has arrived, before verification.
using FinishedHook = std::function<void()>;

// Downloads the update's package and verifies its signature; only bytes
// that verified are returned. Blocks like check().
std::expected<PackageBytes, Error> download(const Update& update,
                                            const ProgressHook& on_progress = {},
                                            const FinishedHook& on_finished = {});

}  // namespace tavrin::updater
