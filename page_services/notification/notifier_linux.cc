// Toasts on a Linux desktop: a Notify call to the session bus's
// org.freedesktop.Notifications service, under the product name, with the
// application identifier as the desktop-entry hint and the toast's sound
// named after the freedesktop sound theme.
#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/embedded_config.h"
#include "framework/core/markup_escape.h"
#include "page_services/notification/notifier.h"
#include "page_services/notification/toast_xml.h"

namespace tavrin::page_services::notification {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// A hung service costs a worker this long at most, per toast.
constexpr int kCapabilitiesTimeoutMs = 3000;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, GErrorFree>;

// The sound theme's event for a toast sound; empty for the silent ones.
const char* sound_name(const Sound& sound) {
  switch (sound.kind) {
    case SoundKind::kSilent:
      return "";
    case SoundKind::kDefault:
      return "message";
    case SoundKind::kNotification:
      if (sound.name == "Mail") return "message-new-email";
      if (sound.name == "Reminder") return "alarm-clock-elapsed";
      return "message-new-instant";  // "IM", "SMS"
    case SoundKind::kLooping:
      return sound.name.starts_with("Call") ? "phone-incoming-call" : "alarm-clock-elapsed";
  }
  return "";
}

GVariant* hints_of(const Toast& toast) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const std::string identifier(config::kIdentifier);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identifier.c_str()));
  if (toast.sound.kind == SoundKind::kSilent) {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  } else {
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(sound_name(toast.sound)));
  }
  return g_variant_builder_end(&hints);
}

// Whether the service reads the body as markup; nullopt when no service
// answers (nothing to show then).
std::optional<bool> body_markup(GDBusConnection* connection) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kCapabilitiesTimeoutMs, nullptr, &raw);
  Error error(raw);
  if (!reply) return std::nullopt;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  bool markup = false;
  const gchar* capability = nullptr;
  while (g_variant_iter_loop(capabilities, "&s", &capability)) {
    if (std::string_view(capability) == "body-markup") markup = true;
  }
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  return markup;
}

class DbusNotifier final : public Notifier {
 public:
  void show(const Toast& toast) override {
    Connection connection = session_bus();
    if (!connection) return;
    auto markup = body_markup(connection.get());
    if (!markup) return;
    // A service that reads markup would take "<" in page text for a tag.
    const std::string body = *markup ? app::escape_markup(toast.body) : toast.body;
    const std::string app_name(config::kProductName);
    GVariant* parameters = g_variant_new(
        "(susss@as@a{sv}i)", app_name.c_str(), 0u, "", toast.title.c_str(), body.c_str(),
        g_variant_new_strv(nullptr, 0), hints_of(toast), -1);
    // No callback: sent without waiting for (or wanting) the reply.
    g_dbus_connection_call(connection.get(), kService, kPath, kService, "Notify", parameters,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

 private:
  // The notifier's own connection to the session bus, made on first use
  // and again after the bus closed it. Private rather than the process's
  // shared one: a shared connection ends the process when the bus goes.
  Connection session_bus() {
    std::lock_guard lock(mutex_);
    if (connection_ && !g_dbus_connection_is_closed(connection_.get())) {
      return Connection(G_DBUS_CONNECTION(g_object_ref(connection_.get())));
    }
    connection_.reset();
    GError* raw = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    Error error(raw);
    if (!address) return nullptr;
    raw = nullptr;
    GDBusConnection* made = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    error.reset(raw);
    g_free(address);
    if (!made) return nullptr;
    connection_.reset(made);
    return Connection(G_DBUS_CONNECTION(g_object_ref(made)));
  }

  std::mutex mutex_;
  Connection connection_;  // guarded by mutex_
};

}  // namespace

std::shared_ptr<Notifier> platform_notifier() { return std::make_shared<DbusNotifier>(); }

}  // namespace tavrin::page_services::notification
