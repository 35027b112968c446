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
  // after a sentence of the teacher's, as a detail.
  const auto with_detail = [&](const std::string& sentence) {
    return failure.message.empty() ? sentence : sentence + ". Détail technique : " + failure.message;
  };
  if (failure.file.empty()) {
    std::string sentence = "l'imprimante « " + failure.printer + " » n'a pas pu être jointe";
    // GTK's text when the print server does not answer at all (stopped, or not installed).
    if (failure.message.find(kNoPrintServer) != std::string::npos) {
      sentence += ", le service d'impression de l'ordinateur ne répond pas";
    }
    return with_detail(sentence);
  }
  const std::filesystem::path file(failure.file);
  const std::string folder = file.parent_path().string();
  switch (file_fault(file, failure.message)) {
    case Fault::not_allowed:
      return with_detail("vous n'avez pas le droit d'écrire dans le dossier « " + folder + " »");
    case Fault::disk_full:
      return with_detail("le disque du dossier « " + folder + " » est plein");
    case Fault::unknown:
      break;
  }
  return with_detail("le fichier « " + failure.file + " » n'a pas pu être écrit");
}

PrintTarget print_target(const std::string& file) {
  struct stat st {};
  return {file, !file.empty() && ::lstat(file.c_str(), &st) == 0};
}

std::string settle_print_file(const PrintTarget& target, bool printed) {
  if (target.file.empty() || target.existed) return {};
  // A path descriptor, never followed through a link: what is checked is
  // what is changed, not a link put there meanwhile.
  const int fd = ::open(target.file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  int failed = 0;
  if (own && printed) {
    failed = change_mode_of_described(fd, 0666 & ~starting_umask());
  } else if (own && ::unlink(target.file.c_str()) != 0 && errno != ENOENT) {
    failed = errno;
  }
  ::close(fd);
  return failed == 0 ? std::string() : std::error_code(failed, std::generic_category()).message();
}

}  // namespace kerbelle::shell
