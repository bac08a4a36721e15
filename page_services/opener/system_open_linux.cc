// GIO picks the default handler the way the desktop does, user's
// mimeapps.list included.
#include <gio/gio.h>

#include <array>
#include <memory>

#include "page_services/opener/system_open.h"

namespace tavrin::page_services::opener {
namespace {

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

app::Error take(GError* raw) {
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!error || !error->message) return app::Error{"the system could not open the address"};
  return app::Error{error->message};
}

}  // namespace

std::expected<void, app::Error> open_with_system(const std::string& url,
                                                 const std::optional<std::string>& program) {
  GError* error = nullptr;
  if (program) {
    // An argument vector, no command line: nothing in the url is ever read
    // by a shell. Without G_SPAWN_DO_NOT_REAP_CHILD the program is detached
    // (no zombie is left for us to collect).
    std::array<gchar*, 3> argv{const_cast<gchar*>(program->c_str()),
                               const_cast<gchar*>(url.c_str()), nullptr};
    if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      nullptr, &error)) {
      return {};
    }
    return std::unexpected(take(error));
  }
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  return std::unexpected(take(error));
}

}  // namespace tavrin::page_services::opener
