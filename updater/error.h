// The one error type of the updater. `message` is the display text shown to
// people (the update check task prints it after its prefix); `kind` lets
// callers and tests tell the cases apart without matching texts.
//
// Errors of lower layers (URL, JSON, HTTP client, minisign) are translated
// into this type in one place each: the URL and minisign adapters below,
// the JSON adapter in json_reader.h, the libcurl adapter in
// http_client_curl.cc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "updater/release/minisign/error.h"
#include "standards/url/url.h"

namespace tavrin::updater {

enum class ErrorKind {
  kSettings,               // the module's settings do not fit
  kInsecureEndpoint,       // an endpoint or a manifest's package URL is not https
  kNoEndpoints,            // no endpoint configured
  kExtractPath,            // the executable's directory is unknown
  kModuleMissing,          // the updater module was not registered
  kUrl,                    // the URL parser refused a URL
  kHttp,                   // transport: connection, TLS, time-out, stall, size cap
  kReleaseNotFound,        // no endpoint answered with a manifest
  kManifest,               // the manifest is not JSON or does not fit
  kTargetNotFound,         // the configured target is not in `platforms`
  kTargetsNotFound,        // none of the derived platform keys is
  kDownloadStatus,         // the package request was not answered with 2xx
  kSignature,              // base64 / minisign decoding and verification
  kSignedVersionMismatch,  // the signature names another version
  kSignedVersionMissing,   // no signed version although one is required
};

struct Error {
  ErrorKind kind;
  std::string message;

  static Error insecure_endpoint();
  static Error insecure_package_url(std::string_view href);
  static Error no_endpoints();
  static Error release_not_found();
  static Error extract_path();
  static Error target_not_found(std::string_view key);
  static Error targets_not_found(const std::vector<std::string>& keys);
  // `reason` is the status's reason phrase ("Not Found").
  static Error download_status(int status, std::string_view reason);
  static Error signed_version_mismatch(std::string_view signed_version,
                                       std::string_view announced_version);
  static Error signed_version_missing();

  // Adapters of lower layers.
  static Error from_url(std::string_view input, const url::ParseError& error);
  static Error from_minisign(minisign::Error error);
};

}  // namespace tavrin::updater
