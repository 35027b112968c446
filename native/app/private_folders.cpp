#include "kerbelle/app/private_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>

#include "kerbelle/plugins/files.hpp"

namespace kerbelle::app {

namespace fs = std::filesystem;

void make_new_files_private() { ::umask(077); }

std::string close_to_others(const fs::path& folder) {
  // Through the folder opened without following a link, so that what is
  // checked is what is changed.
  const plugins::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::error_code(errno, std::generic_category()).message();
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
  if (::fchmod(fd.get(), st.st_mode & 07700) != 0)
    return std::error_code(errno, std::generic_category()).message();
  return {};
}

std::vector<fs::path> own_folders(const shell::UserDirs& dirs, const std::string& program_name) {
  std::vector<fs::path> folders{dirs.app_config, dirs.app_data, dirs.app_log, dirs.app_cache};
  if (!program_name.empty()) {
    folders.push_back(dirs.data / program_name);
    folders.push_back(dirs.cache / program_name);
  }
  return folders;
}

void close_own_folders(const shell::UserDirs& dirs) {
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  for (const fs::path& folder : own_folders(dirs, ec ? std::string() : executable.filename().string())) {
    if (const std::string failure = close_to_others(folder); !failure.empty()) {
      // Before the log exists; the start goes on, as with an earlier version.
      std::cerr << "kerbelle: " << folder.string() << " stays open to other accounts: " << failure << '\n';
    }
  }
}

}  // namespace kerbelle::app
