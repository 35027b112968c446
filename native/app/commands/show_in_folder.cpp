// Shows a file in the desktop's file manager: the freedesktop FileManager1
// ShowItems call on the session bus, or, when no file manager answers it,
// the file's folder opened with the default handler.
#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "kerbelle/app/commands.hpp"
#include "kerbelle/shell/launch.hpp"
#include "kerbelle/shell/log.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;

// Long enough for a file manager started by D-Bus activation to answer; the
// call runs on a runtime thread, so the windows do not wait for it.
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

enum class ShowItems { Sent, NoFileManager };

// The request to the file manager. A file manager that is slow to answer
// (busy, or being started) has still been asked: its silence is no reason
// to open a second window.
ShowItems show_items(const char* uri) {
  GErrorHolder e;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
  if (!bus) {
    shell::log_info("show_in_folder", "no session bus (" + e.message() + ")");
    return ShowItems::NoFileManager;
  }
  const gchar* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
      nullptr, &e.error);
  g_object_unref(bus);
  if (reply) {
    g_variant_unref(reply);
    return ShowItems::Sent;
  }
  const bool absent = g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                      g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                      g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                      g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
  shell::log_info("show_in_folder", "FileManager1.ShowItems: " + e.message());
  return absent ? ShowItems::NoFileManager : ShowItems::Sent;
}

}  // namespace

void show_in_folder(const std::string& path) {
  std::error_code ec;
  const fs::path file = fs::absolute(path, ec);
  if (ec) throw std::runtime_error(ec.message());
  const GChars uri = file_uri(file);

  if (show_items(uri.get()) == ShowItems::Sent) return;
  shell::log_info("show_in_folder", "no file manager offers ShowItems, opening the folder");

  shell::open_with_default_handler(file_uri(file.parent_path()).get());
}

}  // namespace kerbelle::app
