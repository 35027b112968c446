#include "kerbelle/app/instance_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "kerbelle/shell/paths.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* identifier = "fr.kerbelle-app";

bool this_users_folder(const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid(); }

// Made there when missing. A folder of this user's that others could open is
// closed to them; one of another account's, or a link, is refused: whoever
// made it could then reach what is put in it.
int open_own_folder(int base, const char* name) {
  if (::mkdirat(base, name, 0700) != 0 && errno != EEXIST) return -1;
  const int fd = ::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !this_users_folder(st) ||
      ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<InstanceFolder> open_in(const fs::path& base_path, bool base_only_this_users,
                                      const char* name) {
  const int base = ::open(base_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return std::nullopt;
  struct stat st {};
  int fd = -1;
  if (::fstat(base, &st) == 0 && this_users_folder(st) &&
      (!base_only_this_users || (st.st_mode & 077) == 0)) {
    fd = open_own_folder(base, name);
  }
  ::close(base);
  if (fd < 0) return std::nullopt;
  return InstanceFolder{fd, base_path / name};
}

}  // namespace

std::optional<InstanceFolder> open_instance_folder() {
  // The runtime folder is the session's (a tmpfs, emptied at its end) and
  // closed to others by the system; a start without the variable (another
  // terminal, su) still finds the one the login made.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    if (auto folder = open_in(runtime, true, identifier)) return folder;
  }
  if (auto folder = open_in("/run/user/" + std::to_string(::geteuid()), true, identifier)) return folder;
  // No session: the cache of this user's home, where no other account can
  // make anything first (a shared /tmp would let one take the name).
  const fs::path cache = shell::resolve_user_dirs(identifier).app_cache;
  std::error_code ec;
  fs::create_directories(cache, ec);
  return open_in(cache, false, "instance");
}

}  // namespace kerbelle::app
