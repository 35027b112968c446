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
#include <utility>

#include "kerbelle/app/data_folder_claim.hpp"
#include "kerbelle/app/data_move_steps.hpp"
#include "kerbelle/app/os_error_text.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;

std::string after_text(TargetUse use, bool sentence = false) {
  if (use == TargetUse::use) return "Kerbelle continue avec le dossier actuel.";
  return sentence ? "Rien n'a été déplacé ni effacé." : "rien n'a été déplacé ni effacé.";
}

std::string kind_text(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "Le lien";
  return S_ISDIR(st.st_mode) ? "Le dossier" : "Le fichier";
}

[[noreturn]] void refuse(const fs::path& item, const struct stat& st, bool others, TargetUse use) {
  const std::string name = shell::echoed(item.string());
  if (others) {
    throw DataFolderNotThisAccounts(
        kind_text(st) + " « " + name + " » appartient à un autre compte de cet ordinateur : " +
        after_text(use) + (use == TargetUse::replace ? " Seul ce compte peut remplacer ses données." : ""));
  }
  throw DataFolderNotThisAccounts(std::string("Ce compte n'a pas le droit d'écrire ") +
                                  (S_ISDIR(st.st_mode) ? "dans le dossier « " : "le fichier « ") + name +
                                  " » : " + after_text(use));
}

// What the program keeps in a data folder is the item itself: a later move
// would carry the link and leave what it leads to behind, and the closing of
// the items at each start leaves links as they are.
[[noreturn]] void refuse_link(const fs::path& item) {
  throw DataFolderNotThisAccounts(
      "« " + shell::echoed(item.string()) +
      " » est un lien symbolique, et Kerbelle ne garde pas ses données au bout d'un lien : Kerbelle "
      "continue avec le dossier actuel. Mettez à la place de ce lien le fichier ou le dossier vers lequel il "
      "mène, puis choisissez de nouveau ce dossier.");
}

// What the system calls a file that is neither a folder nor a regular file.
const char* special_kind(const struct stat& st) {
  if (S_ISFIFO(st.st_mode)) return "named pipe (FIFO)";
  if (S_ISSOCK(st.st_mode)) return "socket";
  return S_ISBLK(st.st_mode) ? "block device" : "character device";
}

// The program keeps its data in regular files and the pictures in a folder:
// anything else under their names fails the next start, a named pipe even as
// a broken disk.
[[noreturn]] void refuse_kind(const fs::path& item, const struct stat& st, mode_t kind) {
  const bool folder_wanted = kind == S_IFDIR, special = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
  const std::string name = shell::echoed(item.string());
  std::string found = "un fichier spécial du système";
  if (!special) found = S_ISDIR(st.st_mode) ? "un dossier" : "un fichier";
  const std::string sentence =
      "« " + name + " » n'est pas " + (folder_wanted ? "un dossier" : "un fichier ordinaire") + " mais " +
      found + ", et Kerbelle ne garde " +
      (folder_wanted ? "les photos que dans un dossier" : "ses données que dans un fichier ordinaire") +
      " de ce nom : Kerbelle continue avec le dossier actuel. Retirez-le de ce dossier ou mettez à sa "
      "place " +
      (folder_wanted ? "le dossier des photos" : "le fichier") +
      " de Kerbelle qui porte ce nom, puis choisissez de nouveau ce dossier.";
  throw DataFolderNotThisAccounts(
      special ? with_detail(sentence, std::string(special_kind(st)) + " : " + name) : sentence);
}

// An item the system could not tell about: the cause, then its own words.
[[noreturn]] void unchecked(const fs::path& item, const char* kind, int err, TargetUse use) {
  throw std::runtime_error(with_detail(std::string(kind) + " « " + shell::echoed(item.string()) +
                                           " » ne peut pas être utilisé : " + os_error_cause(err) + ". " +
                                           after_text(use, true),
                                       os_error_text(err, item)));
}

// false when `item` is absent.
bool status_of(const fs::path& item, struct stat& st, TargetUse use) {
  if (::lstat(item.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  unchecked(item, "Le fichier", errno, use);
}

bool denied(int err) { return err == EACCES || err == EPERM; }

// `kind`: what the item must be for a use (S_IFREG, S_IFDIR), 0 for an entry
// of the pictures folder, which a removal takes without writing it. Nothing
// is opened: closing a descriptor of data.sqlite would drop every POSIX lock
// this process holds on it, SQLite's included, and the folder checked may be
// the one in use under another name.
void check_item(const fs::path& item, const struct stat& st, TargetUse use, mode_t kind) {
  const bool others = st.st_uid != ::geteuid();
  if (use == TargetUse::replace && others) refuse(item, st, true, use);
  // "Écraser" removes or replaces a link, and never follows it.
  if (S_ISLNK(st.st_mode)) {
    if (use == TargetUse::replace) return;
    refuse_link(item);
  }
  if (use == TargetUse::use && (st.st_mode & S_IFMT) != kind) refuse_kind(item, st, kind);
  const bool is_folder = S_ISDIR(st.st_mode);
  if (kind == 0 && !is_folder) return;
  // Searching and changing the folder is what both a removal and the
  // pictures' writes need; reading it, what a removal needs to find them. The
  // system's answer for the effective account counts access lists, a
  // read-only mount (EROFS) and an immutable file.
  if (::faccessat(AT_FDCWD, item.c_str(), is_folder ? R_OK | W_OK | X_OK : W_OK, AT_EACCESS) == 0) return;
  const int err = errno;
  if (!denied(err)) unchecked(item, is_folder ? "Le dossier" : "Le fichier", err, use);
  refuse(item, st, others, use);
}

}  // namespace

void check_target_items(const fs::path& folder, TargetUse use) {
  const std::string database(kDataItems[0]);
  for (const auto& [name, kind] :
       {std::pair{database, S_IFREG}, std::pair{database + "-wal", S_IFREG},
        std::pair{database + "-shm", S_IFREG}, std::pair{std::string(kDataItems[1]), S_IFREG},
        std::pair{std::string(kDataItems[2]), S_IFDIR}}) {
    const fs::path item = folder / name;
    struct stat st {};
    if (!status_of(item, st, use)) continue;
    check_item(item, st, use, kind);
    if (use != TargetUse::replace || !S_ISDIR(st.st_mode)) continue;
    // Everything the removal of the pictures would take.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(item, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat inner {};
      if (status_of(it->path(), inner, use)) check_item(it->path(), inner, use, 0);
    }
    if (ec) unchecked(item, "Le dossier", ec.value(), use);
  }
}

}  // namespace kerbelle::app
