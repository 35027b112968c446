/*
 * Turns a failed start or restart into a French sentence for the user, plus a technical line.
 * describe_start_failure rethrows the captured exception to sort it by type. A filesystem_error
 * that carries a path names the place, matched against the known places by normalized path, and
 * adds a cause from french_file_cause. Other system errors and plain exceptions fall back to the
 * step's own phrase. french_file_cause looks at the disk: for an entry in the way it walks up to
 * the nearest existing entry, and for a refusal it names the folder that refused. restart_failure
 * does the same for a failed relaunch of the program.
 */
#include "kerbelle/app/start_failure.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "kerbelle/app/os_error_text.hpp"

namespace kerbelle::app {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "« " + p.string() + " »"; }

// The entry nearest to `path` (itself or a parent) that exists: what the
// system met in the way.
fs::path nearest_existing(const fs::path& path, struct stat& st) {
  // Walks from the path up through its parents. lstat reports a symbolic link itself rather than
  // its target. The root test is needed because the root's parent is the root, so the loop would
  // never end. Example: for "/a/b/c" where only "/a" exists, it tries "/a/b/c", then "/a/b", then
  // returns "/a". For a relative "x/y" the parent of "x" is empty, so the loop ends there.
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    if (::lstat(p.c_str(), &st) == 0) return p;
    if (p == p.root_path()) break;
  }
  // Empty when nothing up to the root, or up to the top of a relative path, could be stat'ed;
  // callers read empty as "nothing known".
  return {};
}

std::string in_the_way(const fs::path& path, bool folder) {
  struct stat st {};
  const fs::path met = nearest_existing(path, st);
  struct stat target {};
  // stat follows links, so is_dir says whether the entry, or what it points to, is a folder. The
  // lstat result in `st` says whether the entry is itself a link.
  const bool is_dir = !met.empty() && ::stat(met.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  // Tested first. "un fichier" is chosen only when the link stands at the exact path and a file
  // was wanted.
  if (!met.empty() && S_ISLNK(st.st_mode))
    return quoted(met) + " est un lien symbolique, là où Kerbelle attend " +
           (met == path && !folder ? "un fichier" : "un dossier");
  // The path itself exists with the wrong kind. When a folder was wanted a file is there, and the
  // other way round. Two empty paths also compare equal, hence the emptiness test.
  if (met == path && !path.empty())
    return folder ? "un fichier porte déjà ce nom" : "un dossier porte déjà ce nom";
  // An ancestor that is not a folder blocks the path. Example: making "/a/b/c" while "/a/b" is a
  // regular file gives "« /a/b » est un fichier".
  if (!met.empty() && !is_dir) return quoted(met) + " est un fichier, et non un dossier";
  return "un fichier est à la place d'un de ses dossiers";
}

std::string no_right(const fs::path& path) {
  struct stat st {};
  const fs::path met = nearest_existing(path, st);
  // When the path itself exists, or nothing at all does, the refusal is on the path. Otherwise the
  // nearest existing ancestor is the folder where writing was refused.
  if (met.empty() || met == path) return "ce compte n'a pas le droit d'y accéder";
  return "ce compte n'a pas le droit d'écrire dans " + quoted(met);
}

// Only generic and system categories carry errno values, and zero is no error. A code from any
// other category is never read as an errno.
bool is_errno(const std::error_code& code) {
  return code.value() != 0 &&
         (code.category() == std::generic_category() || code.category() == std::system_category());
}

// Each enumerator has its case; the return after the switch covers a value outside them.
std::string step_text(StartStep step) {
  switch (step) {
    case StartStep::modules:
      return "ses modules n'ont pas pu être préparés";
    case StartStep::preparation:
      return "sa préparation n'a pas pu être lancée";
    case StartStep::description:
      return "sa description interne n'a pas pu être établie";
    case StartStep::folders:
      return "ses dossiers n'ont pas pu être préparés";
    case StartStep::window:
      return "sa fenêtre n'a pas pu être ouverte";
    case StartStep::running:
      return "une erreur inattendue est survenue";
  }
  return "une erreur inattendue est survenue";
}

std::string opening(StartStep step) {
  return step == StartStep::running ? "Kerbelle s'est arrêté : " : "Kerbelle n'a pas pu démarrer : ";
}

// "le dossier du journal « … » n'a pas pu être créé", or the path alone for a
// place the start does not know by name.
std::string place_text(const fs::path& path, const std::vector<NamedPlace>& places, bool& folder) {
  // Purely lexical, so "/x/./log/" matches "/x/log", but links are not resolved and the disk is
  // not read.
  const fs::path wanted = path.lexically_normal();
  for (const NamedPlace& place : places) {
    if (place.path.lexically_normal() != wanted) continue;
    // The named place decides whether a file or a folder was expected, which sets the wording in
    // in_the_way.
    folder = place.folder;
    return place.name + " " + quoted(path) +
           (place.folder ? " n'a pas pu être créé" : " n'a pas pu être ouvert");
  }
  std::error_code ec;
  // For an unknown place, anything that is not a regular file now counts as a folder. That
  // includes a missing path and a failed check, whose error is absorbed by `ec`.
  folder = !fs::is_regular_file(path, ec);
  return quoted(path) + " n'a pas pu être utilisé";
}

// A failure that names no place: the step, and the system's cause where it gave one.
StartFailure step_failure(StartStep step, const std::error_code& code, const char* what) {
  // The empty path makes nearest_existing return empty. The errno causes then reduce to the
  // generic phrases: "un fichier est à la place…" and "ce compte n'a pas le droit d'y accéder".
  const std::string cause = is_errno(code) ? " : " + french_file_cause(code.value(), {}, true) : "";
  return {opening(step) + step_text(step) + cause + ".", what};
}

}  // namespace

std::string french_file_cause(int errno_value, const fs::path& path, bool folder) {
  switch (errno_value) {
    case EEXIST:
    case ENOTDIR:
    case EISDIR:
      return in_the_way(path, folder);
    case EACCES:
    case EPERM:
      return no_right(path);
    default:
      return system_cause(errno_value);
  }
}

// ENOENT gets its own phrase. Every other value goes through french_file_cause with the executable
// expected as a file. The technical line always uses the generic category's message.
StartFailure restart_failure(int errno_value, const std::string& executable) {
  const std::string cause = errno_value == ENOENT ? "son programme est introuvable"
                                                  : french_file_cause(errno_value, executable, false);
  return {"Kerbelle n'a pas pu redémarrer : " + cause +
              ". Vos données sont enregistrées : ouvrez Kerbelle de nouveau.",
          "unable to start " + executable + ": " +
              std::error_code(errno_value, std::generic_category()).message()};
}

StartFailure describe_start_failure(StartStep step, const std::exception_ptr& error,
                                    const std::vector<NamedPlace>& places) {
  try {
    // A null pointer throws nothing and falls through to the final return, which has an empty
    // technical text. filesystem_error derives from system_error, so it must be caught first.
    if (error) std::rethrow_exception(error);
  } catch (const fs::filesystem_error& e) {
    // With no path there is no place to name, so it is told like any system error.
    if (e.path1().empty()) return step_failure(step, e.code(), e.what());
    bool folder = true;
    const std::string place = place_text(e.path1(), places, folder);
    // A non-errno code is passed as 0, which reaches french_file_cause's default branch.
    const int value = is_errno(e.code()) ? e.code().value() : 0;
    return {opening(step) + place + " : " + french_file_cause(value, e.path1(), folder) + ".", e.what()};
  } catch (const std::system_error& e) {
    return step_failure(step, e.code(), e.what());
  } catch (const std::exception& e) {
    return step_failure(step, {}, e.what());
  } catch (...) {
  }
  return step_failure(step, {}, "");
}

}  // namespace kerbelle::app
