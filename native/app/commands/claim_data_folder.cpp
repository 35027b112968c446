// A lock that no mere reader can take (a write lock needs a writable
// descriptor) nor block (a reader's lock on the first byte sends the claim to
// the spare one), and that SQLite never sees (other bytes, and a lock of the
// open file description, which SQLite's per-process POSIX locks do not
// replace).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "kerbelle/app/data_folder_claim.hpp"
#include "kerbelle/app/data_move_steps.hpp"
#include "kerbelle/app/os_error_text.hpp"
#include "kerbelle/plugins/files.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;
using plugins::Fd;

constexpr const char* kLogTarget = "kerbelle::data_folder";
constexpr const char* kOpenElsewhere =
    "déjà ouvertes dans un autre Kerbelle (une autre session ou un autre compte de cet ordinateur)";
// A reader that went between two of the claim's calls is met again; past
// this, it comes and goes faster than the claim can tell, and the folder is
// taken for held.
constexpr int kClaimRounds = 3;

struct Held {
  dev_t dev;
  ino_t ino;
  Fd fd;            // none for a file the system gives no lock on
  DataClaim claim;  // claimed, or unlockable
};

// This process's claims: descriptors of one process still conflict with each
// other, so a second claim of a held file is answered from here, and so is any
// check of it, which must open no descriptor of its own.
struct Registry {
  std::mutex mutex;
  std::vector<Held> held;

  const Held* find(const struct stat& st) const {
    for (const Held& h : held) {
      if (h.dev == st.st_dev && h.ino == st.st_ino) return &h;
    }
    return nullptr;
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

fs::path database_of(const fs::path& folder) { return folder / std::string(kDataItems[0]); }

struct flock byte_range(short type, long long byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fl;
}

// What another lock on `byte` is: F_UNLCK when none, F_RDLCK when only
// readers', F_WRLCK when a program's claim; -1 with errno when the system
// cannot tell. A write lock shares its byte with no lock of another owner, so
// one reported read lock means no claim is there.
short lock_on(int fd, long long byte) {
  struct flock fl = byte_range(F_WRLCK, byte);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
  return fl.l_type;
}

// 0 once `byte` is claimed on `fd`, else the errno.
int take(int fd, long long byte) {
  struct flock fl = byte_range(F_WRLCK, byte);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

bool busy(int err) { return err == EAGAIN || err == EACCES; }

// The claim of `file` this process holds, under any of its names; none when it is absent.
const Held* held_here(const Registry& r, const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? r.find(st) : nullptr;
}

// `fd` kept with its lock; an unlockable file's is closed now, before SQLite opens the file.
void keep(Registry& r, Fd fd, DataClaim claim, const fs::path& file) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    shell::log_warn(kLogTarget, "data.sqlite not recorded as this program's: " + os_error_text(errno, file));
    return;
  }
  r.held.push_back({st.st_dev, st.st_ino, claim == DataClaim::claimed ? std::move(fd) : Fd(), claim});
}

enum class Taken { claimed, held, readers, unlockable, again };

// One round of the claim on `fd`. A program that has taken one byte looks at
// the other: two programs that took one each at the same time both give up
// (the teacher starts again), rather than both going on.
Taken claim_round(int fd, const fs::path& file, int& err) {
  err = take(fd, kDataClaimByte);
  if (err == 0) return lock_on(fd, kDataClaimSpareByte) == F_WRLCK ? Taken::held : Taken::claimed;
  if (!busy(err)) return Taken::unlockable;
  const short first = lock_on(fd, kDataClaimByte);
  if (first == F_WRLCK) return Taken::held;
  if (first != F_RDLCK) return Taken::again;

  err = take(fd, kDataClaimSpareByte);
  if (err == 0) {
    if (lock_on(fd, kDataClaimByte) == F_WRLCK) return Taken::held;
    shell::log_info(
        kLogTarget,
        "data.sqlite claimed on its spare byte: another process holds a read lock on the first: " +
            shell::echoed(file.string()));
    return Taken::claimed;
  }
  if (!busy(err)) return Taken::unlockable;
  const short spare = lock_on(fd, kDataClaimSpareByte);
  if (spare == F_WRLCK) return Taken::held;
  return spare == F_RDLCK ? Taken::readers : Taken::again;
}

// A data.sqlite that exists and that this account may not open for writing.
[[noreturn]] void refuse_unwritable(const struct stat& st) {
  if (st.st_uid != ::geteuid()) {
    throw DataFolderNotThisAccounts(
        "Il appartient à un autre compte de cet ordinateur, qui ne permet pas à celui-ci d'y écrire : "
        "ouvrez Kerbelle depuis le compte à qui sont ces données.");
  }
  throw DataFolderNotThisAccounts(
      "Ce compte n'a pas le droit d'écrire dans ce fichier, qui est pourtant le sien.");
}

struct Claimed {
  DataClaim claim;
  bool again;  // answered from this process's claims
};

Claimed claim(const fs::path& folder) {
  const fs::path file = database_of(folder);
  Registry& r = registry();
  const std::lock_guard guard(r.mutex);
  // Answered without a new descriptor: closing one would drop the locks that
  // SQLite holds on the same file in this process.
  if (const Held* held = held_here(r, file)) return {held->claim, true};
  // Created only inside an existing folder: a missing one stays the fault
  // that the start already tells. Private whatever the umask: it holds the
  // children's records.
  Fd fd{::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600)};
  if (fd.get() < 0) {
    const int err = errno;
    struct stat st {};
    if ((err == EACCES || err == EPERM) && ::lstat(file.c_str(), &st) == 0) refuse_unwritable(st);
    shell::log_warn(kLogTarget,
                    "data.sqlite not claimed, it cannot be opened for writing: " + os_error_text(err, file));
    return {DataClaim::unopened, false};
  }
  for (int round = 0; round < kClaimRounds; ++round) {
    int err = 0;
    switch (claim_round(fd.get(), file, err)) {
      case Taken::claimed:
        keep(r, std::move(fd), DataClaim::claimed, file);
        return {DataClaim::claimed, false};
      case Taken::held:
        throw DataFolderInUse(data_folder_in_use_at_start_text());
      case Taken::readers:
        // No claim can be taken, and none told from another program's
        // hidden behind the readers' locks: going on could put two programs
        // on the data.
        shell::log_warn(kLogTarget,
                        "data.sqlite not claimed: read locks of other processes cover both claim bytes: " +
                            shell::echoed(file.string()));
        throw DataFolderInUse(data_folder_locked_by_readers_text());
      case Taken::unlockable:
        shell::log_warn(kLogTarget, "data.sqlite not claimed, its file system gives no lock: " +
                                        os_error_text(err, file));
        // Still this program's data: a later claim or check of the file must
        // not open and close a descriptor of it while SQLite has it open.
        keep(r, std::move(fd), DataClaim::unlockable, file);
        return {DataClaim::unlockable, false};
      case Taken::again:
        break;
    }
  }
  throw DataFolderInUse(data_folder_in_use_at_start_text());
}

}  // namespace

DataClaim claim_data_folder(const fs::path& folder) { return claim(folder).claim; }

bool data_folder_held_elsewhere(const fs::path& folder) {
  const fs::path file = database_of(folder);
  Registry& r = registry();
  const std::lock_guard guard(r.mutex);
  if (held_here(r, file)) return false;
  // Read-only is enough to ask: the locks are tested, not taken.
  const Fd fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (fd.get() < 0) {
    // A file that is there but cannot be opened is not free: its holder is
    // unknown.
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return false;
    throw std::runtime_error(with_detail("Le fichier « " + shell::echoed(file.string()) +
                                             " » n'a pas pu être ouvert pour savoir si un autre Kerbelle "
                                             "l'utilise : " +
                                             os_error_cause(err) + ". Rien n'a été changé.",
                                         os_error_text(err, file)));
  }
  return lock_on(fd.get(), kDataClaimByte) == F_WRLCK || lock_on(fd.get(), kDataClaimSpareByte) == F_WRLCK;
}

void release_data_folder_claims() {
  Registry& r = registry();
  const std::lock_guard guard(r.mutex);
  r.held.clear();
}

std::string data_folder_in_use_at_start_text() {
  return std::string("Ces données sont ") + kOpenElsewhere + " : fermez-le, puis ouvrez Kerbelle de nouveau.";
}

std::string data_folder_locked_by_readers_text() {
  return "Ces données sont verrouillées par un autre programme, qui les lit : fermez-le, puis ouvrez "
         "Kerbelle "
         "de nouveau.";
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

std::string same_data_folder_for_switch_text() {
  return "Le dossier choisi est déjà le dossier des données : Kerbelle continue avec le dossier actuel.";
}

// What an earlier version left open to every account in a data folder chosen
// elsewhere, which keeps the mode its owner gave it: the settings (the lock's
// password hash) and the pictures. data.sqlite and its side files are closed
// at the database's load.
void close_data_items(const fs::path& folder) {
  const fs::path settings = folder / std::string(kDataItems[1]),
                 pictures = folder / std::string(kDataItems[2]);
  const std::string settings_left = plugins::close_to_others(settings);
  const plugins::TreeClosing pictures_left = plugins::close_tree_to_others(pictures);
  for (const std::string& text :
       {settings_left.empty() ? settings_left : shell::echoed(settings.string()) + ": " + settings_left,
        pictures_left.failure}) {
    if (!text.empty()) shell::log_warn(kLogTarget, "left open to other accounts: " + text);
  }
  if (pictures_left.shared > 0) {
    shell::log_warn(kLogTarget, "left open to other accounts: " + std::to_string(pictures_left.shared) +
                                    " file(s) of the pictures with other names (hard links), which share "
                                    "their mode, such as " +
                                    pictures_left.first_shared);
  }
}

std::string claim_data_folder_command(const fs::path& folder) {
  const Claimed claimed = claim(folder);
  // Once a process: what its first claim closed stays closed, and a start
  // claims its folder more than once (a first start before it writes there,
  // then as any start; a reload).
  if (!claimed.again) close_data_items(folder);
  switch (claimed.claim) {
    case DataClaim::claimed:
      return "claimed";
    case DataClaim::unlockable:
      return "unlockable";
    case DataClaim::unopened:
      break;
  }
  return "unopened";
}

bool data_folder_in_use_here(const fs::path& folder) {
  Registry& r = registry();
  const std::lock_guard guard(r.mutex);
  return held_here(r, database_of(folder)) != nullptr;
}

void check_data_folder_command(const fs::path& folder) {
  // The folder in use under another name (a link to it, a bind mount) is
  // told as under its own, before any check of its items.
  if (data_folder_in_use_here(folder)) throw std::runtime_error(same_data_folder_for_switch_text());
  check_target_items(folder, TargetUse::use);
  if (data_folder_held_elsewhere(folder)) throw DataFolderInUse(data_folder_in_use_for_switch_text());
}

}  // namespace kerbelle::app
