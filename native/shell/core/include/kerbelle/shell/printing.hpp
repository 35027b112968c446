#pragma once
// What the print command tells the teacher and offers her, free of any
// toolkit: the file a page's printing is offered under, and the cause of a
// failed print in French.
#include <string>
#include <string_view>

namespace kerbelle::shell {

// A file name made from a page's title, with ".pdf" after it: no "/" and no
// control characters, none of the characters a USB key's FAT file system
// refuses, no leading dot (a hidden file), at most 250 bytes cut at a character
// boundary; `fallback` when nothing of the title is left.
std::string print_file_name(std::string_view title, std::string_view fallback);

// A print that failed: into `file` (a path) when it went to a file, else to
// `printer`; `message` the print system's own text.
struct PrintFailure {
  std::string file;
  std::string printer;
  std::string message;
};

// The cause in the teacher's words: no right to write in the file's folder,
// a full disk, a file that could not be written, a printer that could not be
// reached (its print server not answering); the print system's own text
// after it, as "Détail technique : …". The folder is looked at now, so that a
// localized message need not be read.
std::string print_failure_cause(const PrintFailure& failure);

// A print into `file`, and whether something was at that path before it
// began (looked at when the print is about to start).
struct PrintTarget {
  std::string file;
  bool existed = false;
};
PrintTarget print_target(const std::string& file);

// Once the print has ended: a file the print made is given the mode a new
// document of the teacher's takes (0666 less the umask the program was
// started with) when it has printed, and is removed when it has failed. What
// was at the path before, or is not this account's regular file (a link put
// there meanwhile), is left as it is. Returns the system's text of a failure,
// empty otherwise.
std::string settle_print_file(const PrintTarget& target, bool printed);

}  // namespace kerbelle::shell
