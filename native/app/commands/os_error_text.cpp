/*
 * Turns an errno value into French text for the teacher and into technical detail. os_error_text
 * gives the system's own message and number, optionally followed by the echoed path.
 * os_error_cause handles path-related codes and passes the rest to system_cause, which covers disk
 * and memory codes and ends in a general refusal. with_detail joins a sentence and its technical
 * part.
 */
#include "kerbelle/app/os_error_text.hpp"

#include <cerrno>

#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::app {

std::string os_error_text(int err) {
  const std::error_code ec(err, std::system_category());
  // The number is kept beside the message, so the detail stays exact whatever words the system
  // uses.
  return ec.message() + " (os error " + std::to_string(err) + ")";
}

std::string os_error_text(const std::error_code& ec, const std::filesystem::path& path) {
  return os_error_text(ec.value()) + " : " + shell::echoed(path.string());
}

std::string os_error_text(int err, const std::filesystem::path& path) {
  return os_error_text(std::error_code(err, std::system_category()), path);
}

std::string with_detail(std::string_view sentence, std::string_view detail) {
  return std::string(sentence) + " Détail technique : " + std::string(detail);
}

std::string os_error_cause(int err) {
  switch (err) {
    case ENOENT:
      return "ce chemin n'existe pas (le disque où il se trouve est peut-être débranché)";
    case EACCES:
    case EPERM:
      return "ce compte n'a pas le droit d'y accéder";
    case ENOTDIR:
      return "un fichier se trouve là où un dossier est attendu";
    case EISDIR:
      return "un dossier se trouve là où un fichier est attendu";
    case EEXIST:
    case ENOTEMPTY:
      return "un dossier qui n'est pas vide porte déjà ce nom";
    case EXDEV:
      return "ce chemin est sur un autre disque";
    case EBUSY:
      return "le système s'en sert (un disque y est peut-être monté)";
    default:
      // Any code not listed here or in system_cause ends in the general refusal phrase.
      return system_cause(err);
  }
}

std::string system_cause(int err) {
  switch (err) {
    case EROFS:
      return "le disque est en lecture seule";
    case ENOSPC:
    case EDQUOT:
      return "le disque est plein";
    case EIO:
      return "le disque ne répond pas correctement : il est peut-être débranché ou abîmé";
    case ENOMEM:
    case EAGAIN:
      return "la mémoire de l'ordinateur ne suffit pas";
    case ENAMETOOLONG:
      return "son nom est trop long";
    case ELOOP:
      return "des liens symboliques y mènent en boucle";
    default:
      return "le système a refusé l'opération";
  }
}

}  // namespace kerbelle::app
