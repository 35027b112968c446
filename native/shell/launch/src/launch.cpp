#include "kerbelle/shell/launch.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <stdexcept>

#include "kerbelle/shell/file_modes.hpp"

namespace kerbelle::shell {
namespace {

// In the child, between its fork and its exec: async-signal-safe only.
void give_starting_umask(gpointer mask) { ::umask(static_cast<mode_t>(GPOINTER_TO_UINT(mask))); }

GAppInfo* default_handler(const char* uri, GError** error) {
  GAppInfo* handler = nullptr;
  // Asked first, as GIO does: a URI that GFile cannot parse still has its scheme's handler.
  if (char* scheme = g_uri_parse_scheme(uri)) {
    if (*scheme) handler = g_app_info_get_default_for_uri_scheme(scheme);
    g_free(scheme);
  }
  if (!handler) {
    GFile* file = g_file_new_for_uri(uri);
    handler = g_file_query_default_handler(file, nullptr, error);
    g_object_unref(file);
  }
  return handler;
}

}  // namespace

void open_with_default_handler(const std::string& uri) {
  GError* error = nullptr;
  bool launched = false;
  if (GAppInfo* handler = default_handler(uri.c_str(), &error)) {
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    if (G_IS_DESKTOP_APP_INFO(handler)) {
      launched = g_desktop_app_info_launch_uris_as_manager(
          G_DESKTOP_APP_INFO(handler), &uris, nullptr, G_SPAWN_SEARCH_PATH, give_starting_umask,
          GUINT_TO_POINTER(starting_umask()), nullptr, nullptr, &error);
    } else {
      // GIO makes no other kind here; one would start its program under 077.
      launched = g_app_info_launch_uris(handler, &uris, nullptr, &error);
    }
    g_object_unref(handler);
  }
  if (launched) return;
  const std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  throw std::runtime_error(text);
}

}  // namespace kerbelle::shell
