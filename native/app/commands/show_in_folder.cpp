// Shows a file in the desktop's file manager: the freedesktop FileManager1
// ShowItems call on the session bus, or, when no file manager answers it,
// the file's folder opened with the default handler.
#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "kerbelle/app/commands.hpp"
#include "kerbelle/shell/log.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;

// Long enough for a file manager started by D-Bus activation to answer.
constexpr int kShowItemsTimeoutMs = 5000;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GChars = std::unique_ptr<char, GFreeDeleter>;

struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() { g_clear_error(&error); }
  std::string message() const { return error ? error->message : "unknown error"; }
};

GChars file_uri(const fs::path& path) {
  GErrorHolder e;
  GChars uri(g_filename_to_uri(path.c_str(), nullptr, &e.error));
  if (!uri) throw std::runtime_error(e.message());
  return uri;
}

// True once the file manager has taken the request.
bool show_items(const char* uri, std::string& why_not) {
  GErrorHolder e;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
  if (!bus) {
    why_not = e.message();
    return false;
  }
  const gchar* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
      nullptr, &e.error);
  g_object_unref(bus);
  if (!reply) {
    why_not = e.message();
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

void show_in_folder(const std::string& path) {
  std::error_code ec;
  const fs::path file = fs::absolute(path, ec);
  if (ec) throw std::runtime_error(ec.message());
  const GChars uri = file_uri(file);

  std::string why_not;
  if (show_items(uri.get(), why_not)) return;
  shell::log_info("show_in_folder",
                  "FileManager1.ShowItems unavailable (" + why_not + "), opening the folder");

  const GChars folder_uri = file_uri(file.parent_path());
  GErrorHolder e;
  if (!g_app_info_launch_default_for_uri(folder_uri.get(), nullptr, &e.error)) {
    throw std::runtime_error(e.message());
  }
}

}  // namespace kerbelle::app
