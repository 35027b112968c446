#include "kerbelle/app/instance_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* identifier = "fr.kerbelle-app";

bool this_users_folder(const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid(); }

// Made there when missing. A folder of this user's that others could open is
// closed to them; one of another account's, or a link, is refused: whoever
// made it could then reach what is put in it.
plugins::Fd open_own_folder(int base, const char* name) {
  if (::mkdirat(base, name, 0700) != 0 && errno != EEXIST) return plugins::Fd();
  plugins::Fd fd(::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !this_users_folder(st) ||
      ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)) {
    return plugins::Fd();
  }
  return fd;
}

std::optional<InstanceFolder> open_in_runtime(const fs::path& runtime) {
  const plugins::Fd base(::open(runtime.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(base.get(), &st) != 0 || !this_users_folder(st) || (st.st_mode & 077) != 0) return std::nullopt;
  plugins::Fd fd = open_own_folder(base.get(), identifier);
  if (fd.get() < 0) return std::nullopt;
  return InstanceFolder{std::move(fd), runtime / identifier, {}};
}

[[noreturn]] void fail(const char* what, const fs::path& folder, int error) {
  throw fs::filesystem_error(what, folder, std::error_code(error, std::generic_category()));
}

// Each missing folder on the way made 0700, as the XDG rule has it; the
// parents made. A parent removed meanwhile (by a holder ending) leaves the
// folder missing, and the caller tries again.
std::vector<fs::path> make_private_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  struct stat st {};
  for (fs::path p = folder; ::stat(p.c_str(), &st) != 0; p = p.parent_path()) {
    if (errno != ENOENT) fail("cannot open", folder, errno);
    missing.push_back(p);
    if (p == p.root_path()) break;
  }
  std::vector<fs::path> made;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) == 0) {
      if (*it != folder) made.push_back(*it);
    } else if (errno == ENOENT) {
      break;
    } else if (errno != EEXIST) {
      fail("cannot create", folder, errno);
    }
  }
  return made;
}

}  // namespace

fs::path lock_folder_of(const fs::path& config_folder) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(fs::absolute(config_folder, ec), ec);
  if (ec) real = fs::absolute(config_folder, ec).lexically_normal();
  if (!real.has_filename()) real = real.parent_path();
  return real.parent_path() / (real.filename().native() + "-instance");
}

std::optional<InstanceFolder> open_lock_folder(const fs::path& config_folder) {
  const fs::path folder = lock_folder_of(config_folder);
  // Its last holder may remove it between the making and the opening.
  std::vector<fs::path> made;
  for (int attempt = 0;; ++attempt) {
    for (fs::path& p : make_private_folders(folder)) made.push_back(std::move(p));
    plugins::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT && attempt < 100) continue;
    if (fd.get() < 0) {
      const int err = errno;
      struct stat st {};
      if ((err == ENOTDIR || err == ELOOP) && ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return std::nullopt;
      fail("cannot open", folder, err);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("cannot open", folder, errno);
    if (!this_users_folder(st)) return std::nullopt;
    // Written by group or others, the lock file could be replaced under its holder.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
      fail("cannot close to others", folder, errno);
    return InstanceFolder{std::move(fd), folder, std::move(made)};
  }
}

std::optional<InstanceFolder> open_runtime_folder() {
  // A start without the variable (another terminal, su) still finds the one the login made.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    if (auto folder = open_in_runtime(runtime)) return folder;
  }
  return open_in_runtime("/run/user/" + std::to_string(::geteuid()));
}

}  // namespace kerbelle::app
