// What a notification shows, decided from the page's options without any
// platform in sight: the lines of text, the sound, and the application id
// the toast is shown under. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "page_services/notification/notification_options.h"

namespace tavrin::page_services::notification {

enum class SoundKind {
  kSilent,        // no sound at all
  kDefault,       // the system's default notification sound
  kNotification,  // a notification event: "IM", "Mail", "Reminder", "SMS"
  kLooping,       // an alarm or call event, played once: "Alarm", "Alarm2".. "Call10"
};

struct Sound {
  SoundKind kind = SoundKind::kSilent;
  std::string name;  // the page's name for the event sounds, empty otherwise

  friend bool operator==(const Sound&, const Sound&) = default;
};

// The page's `sound` value, compared exactly: anything unrecognised
// (lower case included) is silent, as is no value.
Sound toast_sound(const std::optional<std::string>& sound);

struct Toast {
  std::string title;  // first line
  std::string body;   // third line; empty when the page gave none
  Sound sound;
};

// Title falls back to the product name; everything else the options carry
// has no place in a toast.
Toast make_toast(const NotificationOptions& options);

// The Windows PowerShell application id, under which a development build
// shows its toasts (it has no registered id of its own).
inline constexpr std::string_view kPowerShellAppId =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// The application id for a toast when the executable lives in
// `executable_dir`: the PowerShell id when that folder is a build tree's
// output folder (compared exactly, case included), else `identifier`.
std::string toast_app_id(std::string_view executable_dir, std::string_view identifier);

}  // namespace tavrin::page_services::notification
