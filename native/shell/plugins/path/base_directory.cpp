/*
 * A single table maps each base directory number to its variable name and to a member of
 * `UserDirs`. Both lookups scan that table and read the folder from the `UserDirs` they are given.
 */
#include "base_directory.hpp"

#include <array>

namespace kerbelle::plugins {
namespace {

struct Entry {
  BaseDirectory code;
  std::string_view variable;
  // A member pointer lets the table be constexpr and independent of any `UserDirs` instance. The
  // folder is read only when a lookup dereferences it.
  std::filesystem::path shell::UserDirs::*folder;
};

// Twelve entries, one per enum value. Any code or name that is not listed makes both lookups
// return nullopt.
constexpr std::array<Entry, 12> kEntries{{
    {BaseDirectory::AppConfig, "APPCONFIG", &shell::UserDirs::app_config},
    {BaseDirectory::AppData, "APPDATA", &shell::UserDirs::app_data},
    {BaseDirectory::AppLocalData, "APPLOCALDATA", &shell::UserDirs::app_local_data},
    {BaseDirectory::AppCache, "APPCACHE", &shell::UserDirs::app_cache},
    {BaseDirectory::AppLog, "APPLOG", &shell::UserDirs::app_log},
    {BaseDirectory::Resource, "RESOURCE", &shell::UserDirs::resource},
    {BaseDirectory::Temp, "TEMP", &shell::UserDirs::temp},
    {BaseDirectory::Home, "HOME", &shell::UserDirs::home},
    {BaseDirectory::Config, "CONFIG", &shell::UserDirs::config},
    {BaseDirectory::Data, "DATA", &shell::UserDirs::data},
    {BaseDirectory::Cache, "CACHE", &shell::UserDirs::cache},
    {BaseDirectory::Executable, "EXE", &shell::UserDirs::executable},
}};

}  // namespace

std::optional<std::filesystem::path> base_directory(const shell::UserDirs& dirs, std::int64_t code) {
  for (const auto& e : kEntries) {
    // For example, code 5 matches AppLog and returns `dirs.app_log`.
    if (static_cast<std::int64_t>(e.code) == code) return dirs.*e.folder;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> directory_variable(const shell::UserDirs& dirs, std::string_view name) {
  for (const auto& e : kEntries) {
    // The match is exact and case-sensitive, without the "$". The executable folder is named
    // "EXE".
    if (e.variable == name) return dirs.*e.folder;
  }
  return std::nullopt;
}

}  // namespace kerbelle::plugins
