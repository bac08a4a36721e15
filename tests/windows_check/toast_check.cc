// A toast handed to the system's toast platform the way the notification
// module hands its toasts, under the application id the module would use
// for this program. That it shows in the Action Center is a person's
// check.
#include "tests/windows_check/checks.h"

#include <filesystem>

#include "config/embedded_config.h"
#include "framework/win32/wide.h"
#include "page_services/notification/toast.h"
#include "page_services/notification/toast_delivery.h"
#include "page_services/notification/toast_xml.h"
#include "page_services/notification/winrt_activation.h"

namespace tavrin::windows_check {

CheckResult check_toast(CheckContext&) {
  namespace notification = page_services::notification;
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return fail("the program's own path is unknown");
  const std::string folder =
      win32::to_utf8(std::filesystem::path(std::wstring(path, length)).parent_path().native());
  notification::NotificationOptions options;
  options.title = "Tavrin Windows check";
  options.body = "A toast from the check program.";
  const std::string app_id = notification::toast_app_id(folder, config::kIdentifier);
  auto shown = notification::winrt::deliver_toast(*notification::winrt::system_winrt_activation(),
                                                  notification::toast_xml(notification::make_toast(options)),
                                                  app_id);
  if (!shown) return fail("under " + app_id + ": " + shown.error().message);
  return {};
}

}  // namespace tavrin::windows_check
