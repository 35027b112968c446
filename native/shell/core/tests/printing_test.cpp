/*
 * Tests the printing helpers. print_file_name turns a notebook title into a PDF file name, and
 * print_failure_cause and print_failure_text turn a PrintFailure into a French sentence.
 * print_target and settle_print_file manage a print written into a temporary file beside the
 * teacher's file that then replaces hers. Calls go in this order: print_target chooses the paths
 * and removes leftovers of earlier prints of the same file; the test, standing in for the engine,
 * writes or fails to write the temporary file; settle_print_file decides from the outcome what
 * stays at her path. Cases that need mounts or a second account use ScopedMount or fork, and skip
 * when these cannot be had.
 */
#include "kerbelle/shell/printing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kerbelle/shell/file_modes.hpp"
#include "kerbelle/shell/replacement_files.hpp"
#include "scoped_mount.hpp"

namespace kerbelle::shell {
namespace {

TEST(PrintFileName, MakesASafeNameOfAnyTitle) {
  struct Case {
    const char* name;
    std::string title;
    std::string file;
  } cases[] = {
      {"Plain", "Carnet de suivi – Léa Martin", "Carnet de suivi – Léa Martin.pdf"},
      {"SlashesAndFatRefusals", "Carnet de suivi – Zoé/Chloé \\ \"Lou\" <3> ?*:|",
       "Carnet de suivi – Zoé-Chloé - -Lou- -3- ----.pdf"},
      {"ControlCharactersAndRunsOfSpaces", "  Léa\tMartin\n\x7F\u0085\u2028 Dupont \u00A0 ",
       "Léa Martin Dupont.pdf"},
      {"ApostropheAndHyphenKept", "N'Diaye Jean-Baptiste", "N'Diaye Jean-Baptiste.pdf"},
      {"NoHiddenFile", " ..Léa", "Léa.pdf"},
      {"DotsInsideKept", "Léa.Martin.", "Léa.Martin..pdf"},
      {"StrayBytesReplaced",
       "L\xFF"
       "a",
       "L\uFFFDa.pdf"},
      {"NulIsASpace", std::string("L\0a", 3), "L a.pdf"},
      {"NothingLeftGivesTheFallback", " \n\t ", "Impression.pdf"},
      {"OnlyDotsGiveTheFallback", "...", "Impression.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Slashes, backslashes, quotes, angle brackets and ?*:| each become a hyphen. Control
    // characters and special spaces become one space per run, and leading dots and spaces go, so
    // the name is never hidden.
    EXPECT_EQ(print_file_name(c.title, "Impression"), c.file);
  }
  // With both the title and the fallback empty, the name falls back further to document.pdf.
  EXPECT_EQ(print_file_name("", ""), "document.pdf");
}

TEST(PrintFileName, StaysWithinAFileSystemsNameLengthAtACharacterBoundary) {
  std::string title;
  // 200 two-byte characters make a 400-byte title.
  for (int i = 0; i < 200; ++i) title += "é";  // two bytes each
  const std::string file = print_file_name(title, "x");
  EXPECT_LE(file.size(), 250u);
  // 246 bytes of title plus ".pdf" reach 250. 246 is even, so the cut falls between two é and no
  // character is split.
  EXPECT_EQ(file.size(), 246u + 4u);
  EXPECT_EQ(file.substr(file.size() - 4), ".pdf");
  EXPECT_EQ(file.substr(0, 246), title.substr(0, 246));
}

TEST(PrintFailureCause, ToldInFrenchWithTheSystemsTextAsADetail) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kerbelle-print-cause";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "Léa.pdf").string();
  // A temporary name in the shape print_target makes, used to check that the cause names her file
  // instead.
  const std::string temporary = (folder / "Léa.pdf.0123456789abcdef.tmp").string();
  const std::string in_folder = " « " + folder.string() + " »";
  const std::string no_right = "vous n'avez pas le droit d'écrire dans le dossier" + in_folder;
  const std::string full = "le disque du dossier" + in_folder + " est plein";
  const std::string detail = ". Détail technique : ";
  const std::string denied = std::string("Error opening file: ") + std::strerror(EACCES);
  const std::string no_space = std::string("Error writing: ") + std::strerror(ENOSPC);
  struct Case {
    const char* name;
    // In the initialisers below, the fields are, in order: her file, the printer name, the
    // system's text and the temporary path, each empty where it does not apply.
    PrintFailure failure;
    std::string cause;
  } cases[] = {
      {"NoRight", {file, "", denied, {}}, no_right + detail + denied},
      {"ReadOnlyFileSystem", {file, "", std::strerror(EROFS), {}}, no_right + detail + std::strerror(EROFS)},
      {"FullDisk", {file, "", no_space, {}}, full + detail + no_space},
      {"QuotaReached", {file, "", std::strerror(EDQUOT), {}}, full + detail + std::strerror(EDQUOT)},
      // The print wrote beside her file: the detail names hers.
      {"TemporaryFileNamedAsHers",
       {file, "", "Error opening file “" + temporary + "”: " + std::strerror(EACCES), temporary},
       no_right + detail + "Error opening file “" + file + "”: " + std::strerror(EACCES)},
      {"TemporaryNameNamedAsHers",
       {file, "", "Léa.pdf.0123456789abcdef.tmp: " + no_space, temporary},
       full + detail + "Léa.pdf: " + no_space},
      // A writable folder with room: the cause is not known, the system's text comes after a sentence.
      {"OtherFileFault",
       {file, "", "Operation not supported", {}},
       "le fichier « " + file + " » n'a pas pu être écrit" + detail + "Operation not supported"},
      {"OtherFileFaultWithoutText", {file, "", "", {}}, "le fichier « " + file + " » n'a pas pu être écrit"},
      {"Printer",
       {"", "Salle 2", "client-error-not-possible", {}},
       "l'imprimante « Salle 2 » n'a pas pu être jointe" + detail + "client-error-not-possible"},
      {"PrinterWithoutText", {"", "Salle 2", "", {}}, "l'imprimante « Salle 2 » n'a pas pu être jointe"},
      {"StoppedPrintServer",
       {"", "Salle 2", "Too many failed attempts", {}},
       "l'imprimante « Salle 2 » n'a pas pu être jointe, le service d'impression de l'ordinateur ne répond "
       "pas" +
           detail + "Too many failed attempts"},
  };
  // Access and read-only errors mean no right to write, and space and quota errors mean a full
  // disk. Other text, with a writable folder that has room, gives a generic sentence per file or
  // printer. The system's text, with the temporary path turned into hers, follows as a detail when
  // it is not empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(print_failure_cause(c.failure), c.cause);
  }
  std::filesystem::remove_all(folder);
}

// The folder itself, when the system's text says nothing the program reads.
TEST(PrintFailureCause, FoundByLookingAtTheFolder) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kerbelle-print-cause-" + std::to_string(::getpid()));
  const std::filesystem::path read_only = root / "read-only", full = root / "full";
  std::filesystem::create_directories(read_only);
  std::filesystem::create_directories(full);
  {
    auto view = testing::ScopedMount::read_only_view(read_only);
    testing::ScopedMount disk(full, "tmpfs", "tmpfs", 0);
    // When either mount cannot be made, the case is skipped and both errors are shown.
    if (!view.ok() || !disk.ok()) GTEST_SKIP() << view.error() << disk.error();
    std::ofstream filler(full / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    // Writes 64 KiB blocks until a write fails, leaving the tmpfs with no room.
    while (filler.write(block.data(), block.size())) {
    }
    filler.close();
    // The text "Erreur inconnue" matches no known error, so the cause can only come from looking
    // at the folder.
    EXPECT_EQ(print_failure_cause({(read_only / "Léa.pdf").string(), "", "Erreur inconnue", {}}),
              "vous n'avez pas le droit d'écrire dans le dossier « " + read_only.string() +
                  " ». Détail technique : Erreur inconnue");
    EXPECT_EQ(print_failure_cause({(full / "Léa.pdf").string(), "", "Erreur inconnue", {}}),
              "le disque du dossier « " + full.string() + " » est plein. Détail technique : Erreur inconnue");
  }
  std::filesystem::remove_all(root);
}

TEST(PrintFailureText, SaysTheCauseInOneSentence) {
  EXPECT_EQ(print_failure_text("le disque du dossier « /media/clé » est plein"),
            "Le carnet n'a pas pu être imprimé : le disque du dossier « /media/clé » est plein.");
  // Surrounding spaces and a final period are trimmed, so the sentence ends with a single period.
  EXPECT_EQ(print_failure_text(" déjà dit. "), "Le carnet n'a pas pu être imprimé : déjà dit.");
  // An empty cause gives the sentence alone, without a colon.
  EXPECT_EQ(print_failure_text(""), "Le carnet n'a pas pu être imprimé.");
}

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  // lstat reports a link's own mode, not its target's. A failed lstat gives 0, and only permission
  // and special bits are kept.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A path that cannot be opened yields an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& content, mode_t mode) {
  std::ofstream(path, std::ios::binary) << content;
  // The mode is set explicitly, so the umask at creation does not matter.
  fs::permissions(path, static_cast<fs::perms>(mode));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted so the comparison ignores directory order.
  std::sort(names.begin(), names.end());
  return names;
}

class SettlePrintFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kerbelle-print-file-" + std::to_string(::getpid()));
    // A per-process folder, emptied first in case an earlier run left it behind.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The previous umask is kept and restored in TearDown, so tests outside this fixture see their
    // own.
    kept_umask_ = ::umask(002);
  }
  void TearDown() override {
    ::umask(kept_umask_);
    fs::remove_all(folder_);
  }
  fs::path folder_;
  mode_t kept_umask_ = 0;
};

// The mode a new document of the teacher's takes: 0664 under the umask 002
// set here, unless a test before in this process recorded another.
constexpr mode_t kHers = 01000;

// What a print into her file leaves, from what stood at the path before it,
// what the engine wrote into the temporary file, and how the print ended.
// The engine writes under the program's umask 077.
TEST_F(SettlePrintFile, ReplacesHerFileOnlyOncePrinted) {
  const fs::path file = folder_ / "Carnet de suivi – Léa Martin.pdf";
  const fs::path elsewhere = folder_ / "elsewhere.pdf";
  enum class Before { nothing, file, link };
  enum class Wrote { nothing, pdf, link };
  struct Case {
    const char* name;
    Before before;
    Wrote wrote;
    bool printed;
    const char* left;  // at the path afterwards: "new", "old", "link" or nothing
    mode_t mode;
    bool failure;  // told as a failure
  } cases[] = {
      {"NewPrinted", Before::nothing, Wrote::pdf, true, "new", kHers, false},
      {"NewFailed", Before::nothing, Wrote::pdf, false, nullptr, 0, false},
      {"NewFailedWritingNothing", Before::nothing, Wrote::nothing, false, nullptr, 0, false},
      {"ReplacedPrinted", Before::file, Wrote::pdf, true, "new", 0640, false},
      {"ReplacedFailed", Before::file, Wrote::pdf, false, "old", 0640, false},
      // A link at her path is replaced, not written through.
      {"OverALinkPrinted", Before::link, Wrote::pdf, true, "new", kHers, false},
      {"OverALinkFailed", Before::link, Wrote::pdf, false, "link", 0777, false},
      // The engine said printed and wrote nothing, or a link was put in the temporary file's place:
      // her file stays as it was, and she is told.
      {"PrintedWithoutAFile", Before::file, Wrote::nothing, true, "old", 0640, true},
      {"PrintedIntoALink", Before::file, Wrote::link, true, "old", 0640, true},
      {"FailedIntoALink", Before::nothing, Wrote::link, false, nullptr, 0, false},
  };
  // Each case starts from a clean path: the file or link is removed and elsewhere is rewritten at
  // 0600 before the case's own state is set up.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    write(elsewhere, "elsewhere", 0600);
    if (c.before == Before::file) write(file, "old", 0640);
    if (c.before == Before::link) fs::create_symlink(elsewhere, file);
    const PrintTarget target = print_target(file.string());
    ASSERT_EQ(target.file, file.string());
    // The temporary file sits in her folder, and its name is one print_target would take for a
    // leftover of this file.
    ASSERT_EQ(fs::path(target.temporary).parent_path(), folder_);
    EXPECT_TRUE(
        is_replacement_leftover(fs::path(target.temporary).filename().string(), file.filename().string()));
    // The engine's file at 0600. Once settled, a replaced file keeps its old 0640, and a new one
    // takes the default mode.
    if (c.wrote == Wrote::pdf) write(target.temporary, "new", 0600);
    // A link in the temporary place stands for something other than the engine taking that name.
    if (c.wrote == Wrote::link) fs::create_symlink(elsewhere, target.temporary);

    const SettledFile settled = settle_print_file(target, c.printed);
    // A failed print is not itself returned as a failure; only the two bad outcomes of a print
    // that claims success are.
    EXPECT_EQ(settled.failure.empty(), !c.failure) << settled.failure;
    EXPECT_EQ(settled.warning, "");
    const std::string left = !c.left ? "" : c.left;
    if (left.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    } else if (left == "link") {
      EXPECT_TRUE(fs::is_symlink(file));
    } else {
      EXPECT_FALSE(fs::is_symlink(file));
      EXPECT_EQ(content_of(file), left);
      // kHers stands for 0666 under the umask the process started with, e.g. 0664 when that umask
      // is 002. starting_umask is read because the fixture has changed the current one.
      EXPECT_EQ(mode_of(file), c.mode == kHers ? 0666 & ~starting_umask() : c.mode);
    }
    // elsewhere is the target of every link made here, and its content and mode must stay
    // untouched in every case.
    EXPECT_EQ(content_of(elsewhere), "elsewhere") << "written through a link";
    EXPECT_EQ(mode_of(elsewhere), 0600u) << "changed through a link";
    // No temporary file is left; a link put in its place is not the print's to remove.
    if (c.wrote == Wrote::link) {
      // The link is left in place, then removed by the test so the folder check below sees only
      // the expected names.
      EXPECT_TRUE(fs::is_symlink(target.temporary));
      fs::remove(target.temporary);
    }
    // Only elsewhere.pdf, plus her file when something stays at her path, may remain, so any
    // temporary file left would show here.
    std::vector<std::string> expected{"elsewhere.pdf"};
    if (!left.empty()) expected.push_back(file.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder_), expected);
  }
}

TEST_F(SettlePrintFile, RemovesWhatAnInterruptedPrintOfTheSameFileLeft) {
  const std::string name = "Carnet de suivi – Léa Martin.pdf";
  write(folder_ / "elsewhere.pdf", "elsewhere", 0600);
  // Her file's name followed by a middle part and .tmp, in the two shapes the test expects to be
  // removed.
  const std::vector<std::string> leftovers = {name + ".3f2a9c0d1e4b5a6f.tmp", name + ".0b7e8f6a-2c1d.tmp"};
  // Kept: a .tmp with another middle part, another file's leftover, a backup, and a
  // leftover-shaped name that is made a link.
  const std::vector<std::string> kept = {name + ".mine.tmp", "Carnet de suivi – Zoé.pdf.3f2a9c0d1e4b5a6f.tmp",
                                         name + ".bak", name + ".00ff00ff00ff00ff.tmp"};
  for (const auto& leftover : leftovers) write(folder_ / leftover, "%PDF-1.5 cut", 0600);
  // All kept names but the last are files; the last becomes a link below.
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) write(folder_ / kept[i], "hers", 0600);
  // A link named as a leftover is not the print's: neither it nor what it names is removed.
  fs::create_symlink(folder_ / "elsewhere.pdf", folder_ / kept.back());

  // Only print_target runs here, so the removals checked next happen inside it.
  const PrintTarget target = print_target((folder_ / name).string());
  for (const auto& leftover : leftovers) EXPECT_FALSE(fs::exists(folder_ / leftover)) << leftover;
  // symlink_status, so the link counts as present by its own entry and not by its target.
  for (const auto& other : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(folder_ / other))) << other;
  EXPECT_EQ(content_of(folder_ / "elsewhere.pdf"), "elsewhere");
  EXPECT_FALSE(fs::exists(target.temporary)) << "the engine makes it";
}

// Where the print may not write beside her file, or may not write her file,
// it writes (or refuses) her file itself, as without a temporary file.
TEST_F(SettlePrintFile, LeavesHerFileToThePrintWhereItMayNotWriteBesideIt) {
  const fs::path read_only = folder_ / "read-only", shared = folder_ / "shared";
  fs::create_directories(read_only);
  fs::create_directories(shared);
  write(read_only / "Léa.pdf", "old", 0644);
  write(shared / "Léa.pdf", "old", 0644);
  fs::create_directories(shared / "Zoé.pdf");
  // A folder at her path: no temporary file is chosen, and settling with printed true reports
  // nothing.
  EXPECT_EQ(print_target((shared / "Zoé.pdf").string()).temporary, "") << "a folder in her file's place";
  EXPECT_EQ(settle_print_file(print_target((shared / "Zoé.pdf").string()), true).failure, "");
  {
    auto view = testing::ScopedMount::read_only_view(read_only);
    if (!view.ok()) GTEST_SKIP() << view.error();
    // In a read-only folder, no temporary file is chosen, for an existing file or a new one.
    EXPECT_EQ(print_target((read_only / "Léa.pdf").string()).temporary, "");
    EXPECT_EQ(print_target((read_only / "Zoé.pdf").string()).temporary, "");
  }
  // Her file as another account's to write, in a folder open to all: looked at by that account.
  if (::geteuid() != 0) GTEST_SKIP() << "another account needs root";
  // perms::all opens the folder to every account, so the child can create a new file there.
  fs::permissions(shared, fs::perms::all);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is changed first, since after giving up the user id the process could no longer
    // change its group. Exit code 2 marks a failed switch, and _exit leaves the child without
    // running the test framework's teardown.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    // Root's 0644 file cannot be written by this account, so no temporary file is used for it,
    // while a new file in the open folder gets one.
    const bool left_to_the_print = print_target((shared / "Léa.pdf").string()).temporary.empty();
    const bool beside_a_new_one = !print_target((shared / "Lou.pdf").string()).temporary.empty();
    ::_exit(left_to_the_print && beside_a_new_one ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child exits with 0 only when both checks held.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SettlePrintFile, AnotherAccountsFileInTheTemporaryPlaceIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another account's file needs root";
  const fs::path file = folder_ / "Léa.pdf";
  write(file, "old", 0640);
  for (const bool printed : {true, false}) {
    SCOPED_TRACE(printed ? "printed" : "failed");
    const PrintTarget target = print_target(file.string());
    // Another account's file takes the temporary path before settling.
    write(target.temporary, "theirs", 0600);
    ASSERT_EQ(::chown(target.temporary.c_str(), 65534, 65534), 0);
    const SettledFile settled = settle_print_file(target, printed);
    // A print that succeeded is reported as failed, because the other account's file is not used
    // as the print. When the print failed, nothing is reported.
    EXPECT_EQ(settled.failure.empty(), !printed);
    EXPECT_EQ(content_of(file), "old");
    // In both rounds, hers is not replaced and theirs is not removed.
    EXPECT_EQ(content_of(target.temporary), "theirs");
    // Removed by the test itself before the next round.
    fs::remove(target.temporary);
  }
}

}  // namespace
}  // namespace kerbelle::shell
