#pragma once
// Per-user folders (XDG base-directory rules) and the program's own folders.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kerbelle::shell {

struct UserDirs {
  std::filesystem::path home;
  std::filesystem::path config;          // $XDG_CONFIG_HOME or ~/.config
  std::filesystem::path data;            // $XDG_DATA_HOME or ~/.local/share
  std::filesystem::path cache;           // $XDG_CACHE_HOME or ~/.cache
  std::filesystem::path temp;            // $TMPDIR or /tmp
  std::filesystem::path executable;      // folder of the running executable
  std::filesystem::path resource;        // folder of bundled resources (beside the executable)
  std::filesystem::path app_config;      // config/<identifier>
  std::filesystem::path app_data;        // data/<identifier>
  std::filesystem::path app_local_data;  // data/<identifier> (no roaming split on Linux)
  std::filesystem::path app_cache;       // cache/<identifier>
  std::filesystem::path app_log;         // data/<identifier>/logs
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// Only absolute XDG values count, as the base-directory rules say.
UserDirs resolve_user_dirs(std::string_view identifier, const EnvLookup& env);
UserDirs resolve_user_dirs(std::string_view identifier);  // from the process environment

}  // namespace kerbelle::shell
