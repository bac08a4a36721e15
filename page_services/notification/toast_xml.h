// The Windows toast XML of a notification, in the system's generic layout:
// three text lines (title, an empty line, body), a short duration and the
// audio element for its sound. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "page_services/notification/toast.h"

namespace tavrin::page_services::notification {

// Text made safe for XML content and attribute values: the five markup
// characters become entities, and characters XML 1.0 cannot carry at all
// (controls other than tab, line feed and carriage return) are dropped, so
// that any page text gives a document the toast platform can load.
std::string xml_escape(std::string_view text);

std::string toast_xml(const Toast& toast);

}  // namespace tavrin::page_services::notification
