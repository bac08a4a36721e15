#include "updater/error.h"

#include "updater/text.h"

namespace tavrin::updater {

Error Error::insecure_endpoint() {
  return {ErrorKind::kInsecureEndpoint,
          "The configured updater endpoint must use a secure protocol like `https`."};
}

Error Error::insecure_package_url(std::string_view href) {
  return {ErrorKind::kInsecureEndpoint,
          cat("The update package URL `", href,
              "` in the release manifest must use a secure protocol like `https`.")};
}

Error Error::no_endpoints() {
  return {ErrorKind::kNoEndpoints, "Updater does not have any endpoints set."};
}

Error Error::release_not_found() {
  return {ErrorKind::kReleaseNotFound, "Could not fetch a valid release JSON from the remote"};
}

Error Error::extract_path() {
  return {ErrorKind::kExtractPath, "Failed to determine updater package extract path."};
}

Error Error::target_not_found(std::string_view key) {
  return {ErrorKind::kTargetNotFound,
          cat("the platform `", key, "` was not found in the response `platforms` object")};
}

Error Error::targets_not_found(const std::vector<std::string>& keys) {
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) list += ", ";
    list += '"' + keys[i] + '"';
  }
  list += ']';
  return {ErrorKind::kTargetsNotFound, cat("None of the fallback platforms `", list,
                                           "` were found in the response `platforms` object")};
}

Error Error::download_status(int status, std::string_view reason) {
  std::string code = std::to_string(status);
  if (!reason.empty()) code += cat(" ", reason);
  return {ErrorKind::kDownloadStatus, cat("`Download request failed with status: ", code, "`")};
}

Error Error::signed_version_mismatch(std::string_view signed_version,
                                     std::string_view announced_version) {
  return {ErrorKind::kSignedVersionMismatch,
          cat("The update was signed for version ", signed_version,
              " but the update endpoint announced version ", announced_version,
              ". The endpoint response may have been tampered with to force installing a different "
              "release.")};
}

Error Error::signed_version_missing() {
  return {ErrorKind::kSignedVersionMissing,
          "The update signature does not specify the version it was signed for: every update "
          "must be signed with `version:<version>` in its trusted comment, equal to the version "
          "the update endpoint announced. Re-sign and re-publish this release with its version."};
}

Error Error::from_url(std::string_view input, const url::ParseError& error) {
  return {ErrorKind::kUrl, cat("invalid URL `", input, "`: ", error.reason)};
}

Error Error::from_minisign(minisign::Error error) {
  return {ErrorKind::kSignature, std::move(error.message)};
}

}  // namespace tavrin::updater
