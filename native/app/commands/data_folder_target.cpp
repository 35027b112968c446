// "Écraser" removes a folder's items and "Utiliser" hands them to the next
// start to write: in a folder shared with other accounts (a group folder,
// where any member may remove any entry), either could destroy or take over
// another teacher's data. Each item is checked before anything is touched, by
// what this account may do with it, not by what the folder lets it remove.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "kerbelle/app/data_folder_claim.hpp"
#include "kerbelle/app/data_move_steps.hpp"
#include "kerbelle/app/os_error_text.hpp"
#include "kerbelle/plugins/files.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const fs::path& item, bool is_folder, bool others, TargetUse use) {
  const std::string name = shell::echoed(item.string());
  const std::string after = use == TargetUse::replace ? "rien n'a été déplacé ni effacé."
                                                      : "Kerbelle continue avec le dossier actuel.";
  if (others) {
    throw DataFolderNotThisAccounts(
        std::string(is_folder ? "Le dossier « " : "Le fichier « ") + name +
        " » appartient à un autre compte de cet ordinateur : " + after +
        (use == TargetUse::replace ? " Seul ce compte peut remplacer ses données." : ""));
  }
  throw DataFolderNotThisAccounts(std::string("Ce compte n'a pas le droit d'écrire ") +
                                  (is_folder ? "dans le dossier « " : "le fichier « ") + name +
                                  " » : " + after);
}

// false when `item` is absent.
bool status_of(const fs::path& item, struct stat& st) {
  if (::lstat(item.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  throw std::runtime_error(os_error_text(errno, item));
}

bool denied(int err) { return err == EACCES || err == EPERM; }

// `inner`: an entry of the pictures folder, which a removal takes without
// writing it.
void check_item(const fs::path& item, const struct stat& st, TargetUse use, bool inner = false) {
  const bool others = st.st_uid != ::geteuid();
  const bool is_folder = S_ISDIR(st.st_mode);
  if (use == TargetUse::replace && others) refuse(item, is_folder, true, use);
  if (inner && !is_folder) return;
  if (is_folder) {
    // Searching and changing the folder is what both a removal and the
    // pictures' writes need; reading it, what a removal needs to find them.
    if (::faccessat(AT_FDCWD, item.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) == 0) return;
    if (!denied(errno)) throw std::runtime_error(os_error_text(errno, item));
    refuse(item, true, others, use);
  }
  // A link is removed or replaced, not followed, by "Écraser".
  if (S_ISLNK(st.st_mode) && use == TargetUse::replace) return;
  // Opened as the program would, without truncating nor waiting on a pipe:
  // the system's answer counts access lists and mount options.
  const plugins::Fd fd{::open(item.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (fd.get() >= 0) return;
  if (errno == ENOENT) return;  // a link to nothing
  if (!denied(errno)) throw std::runtime_error(os_error_text(errno, item));
  refuse(item, false, others, use);
}

}  // namespace

void check_target_items(const fs::path& folder, TargetUse use) {
  const std::string database(kDataItems[0]);
  for (const fs::path& name : {fs::path(database), fs::path(database + "-wal"), fs::path(database + "-shm"),
                               fs::path(kDataItems[1]), fs::path(kDataItems[2])}) {
    const fs::path item = folder / name;
    struct stat st {};
    if (!status_of(item, st)) continue;
    check_item(item, st, use);
    if (use != TargetUse::replace || !S_ISDIR(st.st_mode)) continue;
    // Everything the removal of the pictures would take.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(item, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat inner {};
      if (status_of(it->path(), inner)) check_item(it->path(), inner, use, true);
    }
    if (ec) throw std::runtime_error(os_error_text(ec, item));
  }
}

}  // namespace kerbelle::app
