#include "page_services/notification/toast_xml.h"

#include "framework/core/markup_escape.h"

namespace tavrin::page_services::notification {
namespace {

std::string audio_element(const Sound& sound) {
  switch (sound.kind) {
    case SoundKind::kSilent:
      return "<audio silent=\"true\"/>";
    case SoundKind::kDefault:
      return {};
    case SoundKind::kNotification:
      return "<audio src=\"ms-winsoundevent:Notification." + app::escape_markup(sound.name) + "\"/>";
    case SoundKind::kLooping:
      // The looping events, without the loop attribute: played once.
      return "<audio src=\"ms-winsoundevent:Notification.Looping." + app::escape_markup(sound.name) +
             "\"/>";
  }
  return {};
}

}  // namespace

std::string toast_xml(const Toast& toast) {
  return "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
         "<text>" + app::escape_markup(toast.title) + "</text>"
         "<text></text>"
         "<text>" + app::escape_markup(toast.body) + "</text>"
         "</binding></visual>" + audio_element(toast.sound) + "</toast>";
}

}  // namespace tavrin::page_services::notification
