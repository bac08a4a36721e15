#include "updater/settings.h"

#include <optional>
#include <string_view>

#include "updater/release/json_reader.h"
#include "updater/text.h"

namespace tavrin::updater {
namespace {

using json = nlohmann::json;

std::unexpected<Error> settings_error(std::string message) {
  return std::unexpected(Error{ErrorKind::kSettings, std::move(message)});
}

std::unexpected<Error> wrong_type(std::string_view key, std::string_view expected,
                                  const json& found) {
  return settings_error(cat("invalid type for updater setting `", key, "`: expected ", expected,
                            ", found ", json_type_name(found, "a list")));
}

// The member of `object` under `key` or its `alias` (empty: none); null
// counts as absent. Both present is a duplicate.
std::expected<const json*, Error> member(const json& object, std::string_view key,
                                         std::string_view alias = {}) {
  const json* found = nullptr;
  if (auto it = object.find(key); it != object.end() && !it->is_null()) found = &*it;
  if (!alias.empty()) {
    if (auto it = object.find(alias); it != object.end() && !it->is_null()) {
      if (found) return settings_error(cat("duplicate updater setting `", key, "`"));
      found = &*it;
    }
  }
  return found;
}

std::expected<bool, Error> flag(const json& object, std::string_view key,
                                std::string_view alias = {}) {
  auto value = member(object, key, alias);
  if (!value) return std::unexpected(value.error());
  if (!*value) return false;
  if (!(*value)->is_boolean()) return wrong_type(key, "a boolean", **value);
  return (*value)->get<bool>();
}

std::expected<std::vector<std::string>, Error> string_list(const json& value,
                                                           std::string_view key) {
  if (!value.is_array()) return wrong_type(key, "a list of strings", value);
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return wrong_type(key, "a list of strings", item);
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<WindowsSettings, Error> windows_settings(const json& value) {
  if (!value.is_object()) return wrong_type("windows", "an object", value);
  WindowsSettings out;
  auto mode = member(value, "installMode", "install-mode");
  if (!mode) return std::unexpected(mode.error());
  if (*mode) {
    if (!(*mode)->is_string()) return wrong_type("installMode", "a string", **mode);
    const auto& text = (*mode)->get_ref<const std::string&>();
    if (text == "basicUi") {
      out.install_mode = InstallMode::kBasicUi;
    } else if (text == "quiet") {
      out.install_mode = InstallMode::kQuiet;
    } else if (text == "passive") {
      out.install_mode = InstallMode::kPassive;
    } else {
      return settings_error(
          cat("unknown install mode `", text, "`: expected one of `basicUi`, `quiet`, `passive`"));
    }
  }
  auto args = member(value, "installerArgs", "installer-args");
  if (!args) return std::unexpected(args.error());
  if (*args) {
    auto list = string_list(**args, "installerArgs");
    if (!list) return std::unexpected(list.error());
    out.installer_args = std::move(*list);
  }
  return out;
}

}  // namespace

std::expected<Settings, Error> parse_settings(const json& value) {
  if (!value.is_object()) return wrong_type("updater", "an object", value);
  Settings out;

  auto endpoints = member(value, "endpoints");
  if (!endpoints) return std::unexpected(endpoints.error());
  if (*endpoints) {
    auto texts = string_list(**endpoints, "endpoints");
    if (!texts) return std::unexpected(texts.error());
    for (const auto& text : *texts) {
      auto parsed = url::parse(text);
      if (!parsed) return std::unexpected(Error::from_url(text, parsed.error()));
      out.endpoints.push_back(std::move(*parsed));
    }
  }

  auto pubkey = member(value, "pubkey");
  if (!pubkey) return std::unexpected(pubkey.error());
  if (!*pubkey) return settings_error("missing updater setting `pubkey`");
  if (!(*pubkey)->is_string()) return wrong_type("pubkey", "a string", **pubkey);
  out.pubkey = (*pubkey)->get<std::string>();

  auto windows = member(value, "windows");
  if (!windows) return std::unexpected(windows.error());
  if (*windows) {
    auto parsed = windows_settings(**windows);
    if (!parsed) return std::unexpected(parsed.error());
    out.windows = std::move(*parsed);
  }

  struct Flag {
    std::string_view key, alias;
    bool Settings::*field;
  };
  static constexpr Flag kFlags[] = {
      {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
       &Settings::dangerous_insecure_transport_protocol},
      {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
       &Settings::dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
       &Settings::dangerous_accept_invalid_hostnames},
      {"requireSignedVersion", "require-signed-version", &Settings::require_signed_version},
      {"allowDowngrades", {}, &Settings::allow_downgrades},
  };
  for (const auto& f : kFlags) {
    auto set = flag(value, f.key, f.alias);
    if (!set) return std::unexpected(set.error());
    out.*f.field = *set;
  }
  return out;
}

std::expected<void, Error> check_endpoint_security(const Settings& settings) {
  if (settings.dangerous_insecure_transport_protocol) return {};
  for (const auto& endpoint : settings.endpoints) {
    if (endpoint.scheme != "https") return std::unexpected(Error::insecure_endpoint());
  }
  return {};
}

}  // namespace tavrin::updater
