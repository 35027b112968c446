/*
 * Works out the user's standard folders from environment values, falling back to the password
 * database and then to fixed defaults, and finds the folder of the running executable.
 * resolve_user_dirs takes a lookup function so the environment can be supplied by the caller; the
 * one-argument form reads the process environment through getenv. Home is resolved first because
 * the config, data and cache defaults are built under it, and each per-application folder appends
 * the identifier to one of those.
 */
#include "kerbelle/shell/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace kerbelle::shell {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_value(const EnvLookup& env, std::string_view name) {
  const auto v = env(name);
  // Only a value that starts with "/" counts, so an unset, empty or relative value such as "tmp"
  // falls back to the default.
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return fs::path(*v);
}

fs::path home_folder(const EnvLookup& env) {
  if (auto h = absolute_value(env, "HOME")) return *h;
  // This is scratch space for the string fields that getpwuid_r fills in; if the call fails or
  // finds no entry, "/" is returned.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  return fs::path("/");
}

fs::path executable_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // If /proc/self/exe cannot be read, the current directory is used instead; if that also fails,
  // ec is set and the result is an empty path.
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

}  // namespace

UserDirs resolve_user_dirs(std::string_view identifier, const EnvLookup& env) {
  UserDirs d;
  d.home = home_folder(env);
  d.config = absolute_value(env, "XDG_CONFIG_HOME").value_or(d.home / ".config");
  d.data = absolute_value(env, "XDG_DATA_HOME").value_or(d.home / ".local" / "share");
  d.cache = absolute_value(env, "XDG_CACHE_HOME").value_or(d.home / ".cache");
  d.temp = absolute_value(env, "TMPDIR").value_or(fs::path("/tmp"));
  d.executable = executable_folder();
  d.resource = d.executable;
  const fs::path id{std::string(identifier)};
  d.app_config = d.config / id;
  d.app_data = d.data / id;
  d.app_local_data = d.data / id;
  d.app_cache = d.cache / id;
  d.app_log = d.app_data / "logs";
  return d;
}

UserDirs resolve_user_dirs(std::string_view identifier) {
  return resolve_user_dirs(identifier, [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
}

}  // namespace kerbelle::shell
