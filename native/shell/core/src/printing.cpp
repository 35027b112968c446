#include "kerbelle/shell/printing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kerbelle/shell/file_modes.hpp"
#include "kerbelle/shell/replacement_files.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::shell {

namespace {

constexpr std::string_view kExtension = ".pdf";
constexpr std::size_t kMaxNameBytes = 250;
// GTK's CUPS client gives this text, untranslated, when it cannot reach the
// print server.
constexpr std::string_view kNoPrintServer = "Too many failed attempts";

bool refused_on_fat(char c) { return std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos; }

// The length of the UTF-8 character that starts with `lead` (well-formed text).
std::size_t char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

bool is_control(std::string_view ch) {
  const auto b0 = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1) return b0 < 0x20 || b0 == 0x7F;
  // U+0080 to U+009F, and the line and paragraph separators.
  const auto b1 = static_cast<unsigned char>(ch[1]);
  if (ch.size() == 2) return b0 == 0xC2 && b1 < 0xA0;
  return ch == "\u2028" || ch == "\u2029";
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

enum class Fault { unknown, not_allowed, disk_full };

bool mentions(std::string_view message, int error) {
  return message.find(std::strerror(error)) != std::string_view::npos;
}

// The print system's text carries the system's description of the error, in
// the program's language; the folder itself is looked at after it.
Fault file_fault(const std::filesystem::path& file, std::string_view message) {
  if (mentions(message, ENOSPC) || mentions(message, EDQUOT)) return Fault::disk_full;
  if (mentions(message, EACCES) || mentions(message, EPERM) || mentions(message, EROFS)) {
    return Fault::not_allowed;
  }
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  if (::access(folder.c_str(), W_OK) != 0 && errno != ENOENT) return Fault::not_allowed;
  if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0) return Fault::not_allowed;
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) == 0 && disk.f_bavail == 0) return Fault::disk_full;
  return Fault::unknown;
}

}  // namespace

std::string print_file_name(std::string_view title, std::string_view fallback) {
  const std::string text = lossy_utf8(title);
  std::string name;
  bool space = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view ch(text.data() + at, std::min(char_length(text[at]), text.size() - at));
    at += ch.size();
    if (is_control(ch) || ch == " " || ch == "\u00A0") {
      space = true;
      continue;
    }
    if (name.size() + (space ? 1 : 0) + ch.size() > kMaxNameBytes - kExtension.size()) break;
    if (space && !name.empty()) name += ' ';
    space = false;
    if (ch.size() == 1 && refused_on_fat(ch[0])) {
      name += '-';
    } else if (!(name.empty() && ch == ".")) {
      name += ch;
    }
  }
  if (name.empty()) return print_file_name(fallback.empty() ? std::string_view("document") : fallback, "");
  return name + std::string(kExtension);
}

std::string print_failure_cause(const PrintFailure& failure) {
  // The print system's text is English, or the program's language at best:
  // after a sentence of the teacher's, as a detail, about the file she chose.
  std::string message = failure.message;
  if (!failure.temporary.empty()) {
    const std::string name = std::filesystem::path(failure.temporary).filename().string();
    const std::string her_name = std::filesystem::path(failure.file).filename().string();
    replace_all(message, failure.temporary, failure.file);
    replace_all(message, name, her_name);
  }
  const auto with_detail = [&](const std::string& sentence) {
    return message.empty() ? sentence : sentence + ". Détail technique : " + message;
  };
  if (failure.file.empty()) {
    std::string sentence = "l'imprimante « " + failure.printer + " » n'a pas pu être jointe";
    // GTK's text when the print server does not answer at all (stopped, or not installed).
    if (message.find(kNoPrintServer) != std::string::npos) {
      sentence += ", le service d'impression de l'ordinateur ne répond pas";
    }
    return with_detail(sentence);
  }
  const std::filesystem::path file(failure.file);
  const std::string folder = file.parent_path().string();
  switch (file_fault(file, message)) {
    case Fault::not_allowed:
      return with_detail("vous n'avez pas le droit d'écrire dans le dossier « " + folder + " »");
    case Fault::disk_full:
      return with_detail("le disque du dossier « " + folder + " » est plein");
    case Fault::unknown:
      break;
  }
  return with_detail("le fichier « " + failure.file + " » n'a pas pu être écrit");
}

std::string print_failure_text(std::string_view cause) {
  while (!cause.empty() && (cause.back() == '.' || cause.back() == ' ' || cause.back() == '\n')) {
    cause.remove_suffix(1);
  }
  while (!cause.empty() && (cause.front() == ' ' || cause.front() == '\n')) cause.remove_prefix(1);
  const std::string said = "Le carnet n'a pas pu être imprimé";
  return cause.empty() ? said + "." : said + " : " + std::string(cause) + ".";
}

std::string interrupted_print_cause() {
  return "l'impression s'est arrêtée avant que les pages soient prêtes";
}

PrintTarget print_target(const std::string& file) {
  if (file.empty()) return {};
  const std::filesystem::path path(file);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  struct stat st {};
  // What the print may not write it is left to refuse; a link is replaced.
  if (::lstat(file.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) &&
      (!S_ISREG(st.st_mode) || ::access(file.c_str(), W_OK) != 0)) {
    return {file, {}};
  }
  if (::access(folder.c_str(), W_OK) != 0) return {file, {}};
  const std::string name = path.filename().string();
  remove_replacement_leftovers(folder, name);
  return {file, (folder / replacement_name(name)).string()};
}

namespace {

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The mode the printed file takes: that of the regular file it replaces, else
// that of a new document of hers.
mode_t mode_for(const std::string& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  return 0666 & ~starting_umask();
}

// Puts the printed temporary file (`fd`) in place; 0 or the errno.
int put_in_place(int fd, const PrintTarget& target) {
  if (::fchmod(fd, mode_for(target.file)) != 0 || ::fsync(fd) != 0) return errno;
  return ::rename(target.temporary.c_str(), target.file.c_str()) == 0 ? 0 : errno;
}

}  // namespace

SettledFile settle_print_file(const PrintTarget& target, bool printed) {
  if (target.temporary.empty()) return {};
  // Opened without following a link, and checked through what was opened: a
  // link or another's file put there meanwhile is neither renamed nor removed.
  const int fd = ::open(target.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (!printed && (err == ENOENT || err == ELOOP)) return {};
    return printed ? SettledFile{system_text(err), {}} : SettledFile{{}, system_text(err)};
  }
  struct stat st {};
  const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  SettledFile settled;
  if (!own) {
    (printed ? settled.failure : settled.warning) = system_text(EPERM);
  } else if (!printed) {
    if (::unlink(target.temporary.c_str()) != 0 && errno != ENOENT) settled.warning = system_text(errno);
  } else if (const int err = put_in_place(fd, target); err != 0) {
    settled.failure = system_text(err);
    ::unlink(target.temporary.c_str());
  } else {
    const std::filesystem::path folder = std::filesystem::path(target.file).parent_path();
    if (const int synced = sync_folder(folder.empty() ? "." : folder); synced != 0) {
      settled.warning = system_text(synced);
    }
  }
  ::close(fd);
  return settled;
}

}  // namespace kerbelle::shell
