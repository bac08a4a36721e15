#include "config/permissions/shell_capability.h"

#include <string>

namespace tavrin::config {

acl::Capability shell_capability(std::string_view service_origin) {
  const std::string origin(service_origin);
  acl::Capability c;
  c.identifier = "shell";
  c.windows = {"main"};
  c.local = true;
  // The bare origin and every path below it.
  c.remote_urls = {origin, origin + "/*"};

  acl::Grant notifications;
  notifications.permission = "notification:default";

  // Mail-account connection flows must finish in the user's own browser;
  // nothing else may leave the window.
  acl::Grant mail_connect;
  mail_connect.permission = "opener:allow-open-url";
  mail_connect.scope_allow = std::vector<nlohmann::json>{
      nlohmann::json::object({{"url", origin + "/api/mail/connect/*"}})};

  c.permissions = {std::move(notifications), std::move(mail_connect)};
  return c;
}

}  // namespace tavrin::config
