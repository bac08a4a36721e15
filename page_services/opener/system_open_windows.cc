#include "page_services/opener/system_open.h"

#include "framework/win32/shell_execute.h"

namespace tavrin::page_services::opener {

std::expected<void, app::Error> open_with_system(const std::string& url,
                                                 const std::optional<std::string>& program) {
  return win32::open_url(url, program);
}

}  // namespace tavrin::page_services::opener
