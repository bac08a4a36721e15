// Hands one toast to the Windows toast platform: the toast XML is loaded
// into a Windows.Data.Xml.Dom.XmlDocument, a
// Windows.UI.Notifications.ToastNotification is made of it, and the
// ToastNotificationManager's notifier for `app_id` shows it.
// The calling thread must be in a COM apartment (the toast classes are
// agile: any apartment serves). Every reference and string taken is
// released before the call returns, on every path. Any thread.
// Windows only.
#pragma once

#include <expected>
#include <string_view>

#include "framework/core/error.h"
#include "page_services/notification/winrt_activation.h"

namespace tavrin::page_services::notification::winrt {

// The error names the HRESULT of the step that failed.
std::expected<void, app::Error> deliver_toast(WinRtActivation& activation,
                                              std::string_view toast_xml,
                                              std::string_view app_id);

}  // namespace tavrin::page_services::notification::winrt
