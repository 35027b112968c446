/*
 * Closes the program's own folders to other accounts at start-up: the app configuration, data, log
 * and cache folders, plus per-program data and cache folders named after the running executable.
 * Each failure is written to standard error, and the start goes on.
 */
#include "kerbelle/app/private_folders.hpp"

#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "kerbelle/plugins/files.hpp"

namespace kerbelle::app {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> own_folders(const shell::UserDirs& dirs, const std::string& program_name) {
  std::vector<fs::path> folders{dirs.app_config, dirs.app_data, dirs.app_log, dirs.app_cache};
  // Without a name, only the four app folders are listed.
  if (!program_name.empty()) {
    folders.push_back(dirs.data / program_name);
    folders.push_back(dirs.cache / program_name);
  }
  return folders;
}

}  // namespace

void close_own_folders(const shell::UserDirs& dirs) {
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  // If /proc/self/exe cannot be read, an empty name is passed. Otherwise an executable at
  // /usr/bin/kerbelle adds data/kerbelle and cache/kerbelle.
  for (const fs::path& folder : own_folders(dirs, ec ? std::string() : executable.filename().string())) {
    if (const std::string failure = plugins::close_to_others(folder); !failure.empty()) {
      // Before the log exists; the start goes on, as with an earlier version.
      std::cerr << "kerbelle: " << folder.string() << " stays open to other accounts: " << failure << '\n';
    }
  }
}

}  // namespace kerbelle::app
