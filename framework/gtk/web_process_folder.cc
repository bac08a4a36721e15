#include "framework/gtk/web_process_folder.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <optional>
#include <string_view>

#include "framework/gtk/tavrin_gtk_embedded.h"

namespace tavrin::gtk {
namespace {

std::string g_text(gchar* owned) {
  std::string text(owned ? owned : "");
  g_free(owned);
  return text;
}

std::expected<void, app::Error> write_module(const std::string& folder, std::string_view bytes) {
  std::string path = g_text(g_build_filename(folder.c_str(), kWebProcessModuleFile, nullptr));
  gchar* present = nullptr;
  gsize size = 0;
  if (g_file_get_contents(path.c_str(), &present, &size, nullptr)) {
    bool same = std::string_view(present, size) == bytes;
    g_free(present);
    if (same) return {};
  }
  GError* error = nullptr;
  // Written to a new file and renamed into place.
  if (!g_file_set_contents_full(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    app::Error failure{"the command channel's module could not be written to " + folder + ": " +
                       error->message};
    g_error_free(error);
    return std::unexpected(std::move(failure));
  }
  return {};
}

}  // namespace

std::expected<std::string, app::Error> web_process_folder(const std::string& app_identifier) {
  static std::optional<std::string> made;
  if (made) return *made;
  std::string_view bytes = embedded::kChannelModule;
  std::string name =
      "web-process-" +
      g_text(g_compute_checksum_for_data(
                 G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()))
          .substr(0, 16);
  std::string folder = g_text(
      g_build_filename(g_get_user_cache_dir(), app_identifier.c_str(), name.c_str(), nullptr));
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return std::unexpected(app::Error{"the folder " + folder + " could not be made"});
  }
  if (auto written = write_module(folder, bytes); !written) return std::unexpected(written.error());
  made = folder;
  return folder;
}

}  // namespace tavrin::gtk
