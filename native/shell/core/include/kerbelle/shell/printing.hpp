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
// `printer`; `message` the print system's own text, which names `temporary`
// where the print wrote beside the file (PrintTarget).
struct PrintFailure {
  std::string file;
  std::string printer;
  std::string message;
  std::string temporary;
};

// The cause in the teacher's words: no right to write in the file's folder,
// a full disk, a file that could not be written, a printer that could not be
// reached (its print server not answering); the print system's own text
// after it, as "Détail technique : …", with her file's name where it names
// the temporary one. The folder is looked at now, so that a localized message
// need not be read.
std::string print_failure_cause(const PrintFailure& failure);

// The sentence that tells her a print failed, as the print page and the main
// window say it (the front end's printFailureText): "Le carnet n'a pas pu
// être imprimé : <cause>.", for the host's own message box.
std::string print_failure_text(std::string_view cause);

// The cause of a print that the engine ended without printing and without a
// failure of its own: the page it printed was gone before its pages were
// drawn.
std::string interrupted_print_cause();

// A print into her file `file`, written into `temporary` beside it
// ("<name>.<16 hex digits>.tmp", replacement_files.hpp) and renamed over it
// once printed, so that a failed print leaves what stood there as it was.
// `temporary` is empty where the print writes `file` itself: no folder it may
// write in, or something at the path that this account may not write (which
// the print then refuses as it would without a temporary file).
struct PrintTarget {
  std::string file;
  std::string temporary;
};

// Looked at when the print is about to start; the temporary files that an
// interrupted print of the same file left are removed.
PrintTarget print_target(const std::string& file);

// What settling a print's file came to: `failure`, the system's text when a
// printed file could not be put in place (her file is then as it was), and
// `warning`, that of a fault that changes nothing she sees (the folder not
// synced, a temporary file left).
struct SettledFile {
  std::string failure;
  std::string warning;
};

// Once the print has ended, on the temporary file when it is this account's
// regular file (never through a link): printed, it takes the mode of the
// regular file it replaces, else the mode a new document of the teacher's
// takes (0666 less the umask the program was started with), is synced and
// renamed over `file` (a link there is replaced, not followed), and the
// folder synced; failed, it is removed.
SettledFile settle_print_file(const PrintTarget& target, bool printed);

}  // namespace kerbelle::shell
