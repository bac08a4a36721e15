// The updater's settings: the `updater` entry of the `plugins` section.
// Camel-case keys, with kebab-case aliases where noted; unknown keys are
// ignored, and a key given as null counts as absent.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "updater/error.h"
#include "updater/install/install_mode.h"
#include "standards/url/url.h"

namespace tavrin::updater {

using install::InstallMode;

struct WindowsSettings {
  InstallMode install_mode = InstallMode::kPassive;  // `installMode` (`install-mode`)
  std::vector<std::string> installer_args;           // `installerArgs` (`installer-args`)
};

struct Settings {
  std::vector<url::Url> endpoints;  // `endpoints`, tried in order
  std::string pubkey;               // `pubkey`: base64 of a minisign public key file
  WindowsSettings windows;          // `windows`
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  // Read for compatibility only: the signed version is always required.
  bool require_signed_version = false;
  bool allow_downgrades = false;  // `allowDowngrades` (no alias)
};

// Reads the settings. Fails (ErrorKind::kSettings) on a value that is not
// an object, a missing `pubkey`, a key given twice (also as camel case and
// kebab case), a value of the wrong type, an unknown install mode; and
// (ErrorKind::kUrl) on an endpoint that is not an absolute URL.
std::expected<Settings, Error> parse_settings(const nlohmann::json& value);

// Every endpoint must be https unless dangerousInsecureTransportProtocol is
// set; otherwise Error::insecure_endpoint().
std::expected<void, Error> check_endpoint_security(const Settings& settings);

}  // namespace tavrin::updater
