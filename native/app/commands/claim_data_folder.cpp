// A lock that no mere reader can squat (the descriptor must be writable) and
// that SQLite never sees (another byte, and a lock of the open file
// description, which SQLite's per-process POSIX locks do not replace).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kerbelle/app/data_folder_claim.hpp"
#include "kerbelle/app/data_move_steps.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogTarget = "kerbelle::data_folder";
constexpr const char* kOpenElsewhere =
    "déjà ouvertes dans un autre Kerbelle (une autre session ou un autre compte de cet ordinateur)";

struct Held {
  dev_t dev;
  ino_t ino;
  int fd;
};

// This process's claims: descriptors of one process still conflict with each
// other, so a second claim of a held file is answered from here.
struct Registry {
  std::mutex mutex;
  std::vector<Held> held;

  bool holds(const struct stat& st) const {
    for (const Held& h : held) {
      if (h.dev == st.st_dev && h.ino == st.st_ino) return true;
    }
    return false;
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

fs::path database_of(const fs::path& folder) { return folder / std::string(kDataItems[0]); }

struct flock claim_range(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kDataClaimByte;
  fl.l_len = 1;
  return fl;
}

std::string system_text(int err, const fs::path& file) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) +
         ") : " + shell::echoed(file.string());
}

// Whether `file` is one this process holds; false too when it is absent.
bool held_here(Registry& r, const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && r.holds(st);
}

}  // namespace

DataClaim claim_data_folder(const fs::path& folder) {
  const fs::path file = database_of(folder);
  Registry& r = registry();
  const std::lock_guard guard(r.mutex);
  // Answered without a new descriptor: closing one would drop the locks that
  // SQLite holds on the same file in this process.
  if (held_here(r, file)) return DataClaim::claimed;
  // Created only inside an existing folder: a missing one stays the fault
  // that the start already tells.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    shell::log_warn(kLogTarget,
                    "data.sqlite not claimed, it cannot be opened for writing: " + system_text(errno, file));
    return DataClaim::unopened;
  }
  struct flock fl = claim_range(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EAGAIN || err == EACCES) throw DataFolderInUse(data_folder_in_use_at_start_text());
    shell::log_warn(kLogTarget,
                    "data.sqlite not claimed, its file system gives no lock: " + system_text(err, file));
    return DataClaim::unlockable;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    shell::log_warn(kLogTarget, "data.sqlite not claimed: " + system_text(err, file));
    return DataClaim::unopened;
  }
  r.held.push_back({st.st_dev, st.st_ino, fd});
  return DataClaim::claimed;
}

bool data_folder_held_elsewhere(const fs::path& folder) {
  const fs::path file = database_of(folder);
  Registry& r = registry();
  const std::lock_guard guard(r.mutex);
  if (held_here(r, file)) return false;
  // Read-only is enough to ask: the lock is tested, not taken.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock fl = claim_range(F_WRLCK);
  const bool asked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0;
  ::close(fd);
  return asked && fl.l_type != F_UNLCK;
}

void release_data_folder_claims() {
  Registry& r = registry();
  const std::lock_guard guard(r.mutex);
  for (const Held& h : r.held) ::close(h.fd);
  r.held.clear();
}

std::string data_folder_in_use_at_start_text() {
  return std::string("Ces données sont ") + kOpenElsewhere + " : fermez-le, puis ouvrez Kerbelle de nouveau.";
}

std::string data_folder_in_use_for_move_text() {
  return std::string("Les données du dossier choisi sont ") + kOpenElsewhere +
         " : rien n'a été déplacé ni effacé. Fermez cet autre Kerbelle avant de remplacer ses données.";
}

std::string data_folder_in_use_for_switch_text() {
  return std::string("Les données du dossier choisi sont ") + kOpenElsewhere +
         " : Kerbelle continue avec le dossier actuel. Fermez cet autre Kerbelle avant d'utiliser ces "
         "données.";
}

std::string claim_data_folder_command(const fs::path& folder) {
  switch (claim_data_folder(folder)) {
    case DataClaim::claimed:
      return "claimed";
    case DataClaim::unlockable:
      return "unlockable";
    case DataClaim::unopened:
      break;
  }
  return "unopened";
}

void check_data_folder_command(const fs::path& folder) {
  if (data_folder_held_elsewhere(folder)) throw DataFolderInUse(data_folder_in_use_for_switch_text());
}

}  // namespace kerbelle::app
