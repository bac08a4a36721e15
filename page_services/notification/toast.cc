#include "page_services/notification/toast.h"

#include <array>

#include "config/embedded_config.h"

namespace tavrin::page_services::notification {
namespace {

constexpr std::array<std::string_view, 4> kNotificationSounds{"IM", "Mail", "Reminder", "SMS"};

// "Alarm", "Alarm2" .. "Alarm10" and the same for "Call".
bool looping_sound(std::string_view name) {
  for (std::string_view family : {std::string_view("Alarm"), std::string_view("Call")}) {
    if (!name.starts_with(family)) continue;
    std::string_view number = name.substr(family.size());
    if (number.empty()) return true;
    if (number == "10") return true;
    return number.size() == 1 && number[0] >= '2' && number[0] <= '9';
  }
  return false;
}

// Where a development build's executable runs from: the output folder of
// the cross build tree (single-configuration, as README.md builds it) and
// those of multi-configuration generators.
constexpr std::array<std::string_view, 3> kDevelopmentOutputFolders{
    "\\build-win\\src", "\\src\\Debug", "\\src\\Release"};

}  // namespace

Sound toast_sound(const std::optional<std::string>& sound) {
  if (!sound) return {};
  const std::string& name = *sound;
  if (name == "Default") return {SoundKind::kDefault, {}};
  for (auto known : kNotificationSounds) {
    if (name == known) return {SoundKind::kNotification, name};
  }
  if (looping_sound(name)) return {SoundKind::kLooping, name};
  return {};
}

Toast make_toast(const NotificationOptions& options) {
  Toast toast;
  toast.title = options.title.value_or(std::string(config::kProductName));
  toast.body = options.body.value_or(std::string());
  toast.sound = toast_sound(options.sound);
  return toast;
}

std::string toast_app_id(std::string_view executable_dir, std::string_view identifier) {
  for (auto folder : kDevelopmentOutputFolders) {
    if (executable_dir.ends_with(folder)) return std::string(kPowerShellAppId);
  }
  return std::string(identifier);
}

}  // namespace tavrin::page_services::notification
