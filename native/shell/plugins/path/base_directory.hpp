#pragma once
// The base folders a page may name, by number (path's resolve_directory and
// the fs commands' `baseDir`) or by variable (the fs scope's "$APPCONFIG").
// The numbers are shared with ui/shell/path.ts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "kerbelle/shell/paths.hpp"

namespace kerbelle::plugins {

enum class BaseDirectory : std::int64_t {
  AppConfig = 1,
  AppData = 2,
  AppLocalData = 3,
  AppCache = 4,
  AppLog = 5,
  Resource = 6,
  Temp = 7,
  Home = 8,
  Config = 9,
  Data = 10,
  Cache = 11,
  Executable = 12,
};

std::optional<std::filesystem::path> base_directory(const shell::UserDirs& dirs, std::int64_t code);
// `name` without the "$": "APPCONFIG", "HOME", …
std::optional<std::filesystem::path> directory_variable(const shell::UserDirs& dirs, std::string_view name);

}  // namespace kerbelle::plugins
