// The Windows toast XML of a notification, in the system's generic layout:
// three text lines (title, an empty line, body), a short duration and the
// audio element for its sound. Pure; any thread.
#pragma once

#include <string>

#include "page_services/notification/toast.h"

namespace tavrin::page_services::notification {

std::string toast_xml(const Toast& toast);

}  // namespace tavrin::page_services::notification
