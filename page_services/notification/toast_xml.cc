#include "page_services/notification/toast_xml.h"

namespace tavrin::page_services::notification {
namespace {

std::string audio_element(const Sound& sound) {
  switch (sound.kind) {
    case SoundKind::kSilent:
      return "<audio silent=\"true\"/>";
    case SoundKind::kDefault:
      return {};
    case SoundKind::kNotification:
      return "<audio src=\"ms-winsoundevent:Notification." + xml_escape(sound.name) + "\"/>";
    case SoundKind::kLooping:
      // The looping events, without the loop attribute: played once.
      return "<audio src=\"ms-winsoundevent:Notification.Looping." + xml_escape(sound.name) +
             "\"/>";
  }
  return {};
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
      }
    }
  }
  return out;
}

std::string toast_xml(const Toast& toast) {
  return "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
         "<text>" + xml_escape(toast.title) + "</text>"
         "<text></text>"
         "<text>" + xml_escape(toast.body) + "</text>"
         "</binding></visual>" + audio_element(toast.sound) + "</toast>";
}

}  // namespace tavrin::page_services::notification
