#include "framework/gtk/browser_profile.h"

#include <webkit2/webkit2.h>

namespace tavrin::gtk {

WebKitWebContext* shared_web_context(const std::string& app_identifier) {
  static WebKitWebContext* context = [&] {
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), app_identifier.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), app_identifier.c_str(), nullptr);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // Without persistent storage WebKit keeps cookies in memory only.
    gchar* cookies = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(ctx),
                                                 cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookies);
    g_free(cache_dir);
    g_free(data_dir);
    return ctx;
  }();
  return context;
}

}  // namespace tavrin::gtk
