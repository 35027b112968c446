#include "kerbelle/shell/printing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kerbelle/shell/file_modes.hpp"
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
    EXPECT_EQ(print_file_name(c.title, "Impression"), c.file);
  }
  EXPECT_EQ(print_file_name("", ""), "document.pdf");
}

TEST(PrintFileName, StaysWithinAFileSystemsNameLengthAtACharacterBoundary) {
  std::string title;
  for (int i = 0; i < 200; ++i) title += "é";  // two bytes each
  const std::string file = print_file_name(title, "x");
  EXPECT_LE(file.size(), 250u);
  EXPECT_EQ(file.size(), 246u + 4u);
  EXPECT_EQ(file.substr(file.size() - 4), ".pdf");
  EXPECT_EQ(file.substr(0, 246), title.substr(0, 246));
}

TEST(PrintFailureCause, ToldInFrenchWithTheSystemsTextAsADetail) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kerbelle-print-cause";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "Léa.pdf").string();
  const std::string in_folder = " « " + folder.string() + " »";
  const std::string no_right = "vous n'avez pas le droit d'écrire dans le dossier" + in_folder;
  const std::string full = "le disque du dossier" + in_folder + " est plein";
  const std::string detail = ". Détail technique : ";
  const std::string denied = std::string("Error opening file: ") + std::strerror(EACCES);
  const std::string no_space = std::string("Error writing: ") + std::strerror(ENOSPC);
  struct Case {
    const char* name;
    PrintFailure failure;
    std::string cause;
  } cases[] = {
      {"NoRight", {file, "", denied}, no_right + detail + denied},
      {"ReadOnlyFileSystem", {file, "", std::strerror(EROFS)}, no_right + detail + std::strerror(EROFS)},
      {"FullDisk", {file, "", no_space}, full + detail + no_space},
      {"QuotaReached", {file, "", std::strerror(EDQUOT)}, full + detail + std::strerror(EDQUOT)},
      // A writable folder with room: the cause is not known, the system's text comes after a sentence.
      {"OtherFileFault",
       {file, "", "Operation not supported"},
       "le fichier « " + file + " » n'a pas pu être écrit" + detail + "Operation not supported"},
      {"OtherFileFaultWithoutText", {file, "", ""}, "le fichier « " + file + " » n'a pas pu être écrit"},
      {"Printer",
       {"", "Salle 2", "client-error-not-possible"},
       "l'imprimante « Salle 2 » n'a pas pu être jointe" + detail + "client-error-not-possible"},
      {"PrinterWithoutText", {"", "Salle 2", ""}, "l'imprimante « Salle 2 » n'a pas pu être jointe"},
      {"StoppedPrintServer",
       {"", "Salle 2", "Too many failed attempts"},
       "l'imprimante « Salle 2 » n'a pas pu être jointe, le service d'impression de l'ordinateur ne répond "
       "pas" +
           detail + "Too many failed attempts"},
  };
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
    if (!view.ok() || !disk.ok()) GTEST_SKIP() << view.error() << disk.error();
    std::ofstream filler(full / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (filler.write(block.data(), block.size())) {
    }
    filler.close();
    EXPECT_EQ(print_failure_cause({(read_only / "Léa.pdf").string(), "", "Erreur inconnue"}),
              "vous n'avez pas le droit d'écrire dans le dossier « " + read_only.string() +
                  " ». Détail technique : Erreur inconnue");
    EXPECT_EQ(print_failure_cause({(full / "Léa.pdf").string(), "", "Erreur inconnue"}),
              "le disque du dossier « " + full.string() + " » est plein. Détail technique : Erreur inconnue");
  }
  std::filesystem::remove_all(root);
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The mode a new document of the teacher's takes: 0664 under the umask 002
// set here, unless a test before in this process recorded another.
constexpr mode_t kHers = 01000;

// What a print into a file leaves once it has ended, from what stood at the
// path before it and what stands there at its end. The program writes under
// umask 077.
TEST(SettlePrintFile, GivesHerModeToWhatItMadeAndRemovesItOnFailureOnly) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kerbelle-print-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path elsewhere = folder / "elsewhere.pdf";
  const auto write = [](const std::filesystem::path& path, mode_t mode) {
    std::ofstream(path) << "%PDF-1.5";
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
  };
  enum class Before { nothing, file };
  enum class After { nothing, file, link, others };
  struct Case {
    const char* name;
    Before before;
    After after;
    bool printed;
    bool left;    // something still at the path
    mode_t mode;  // its mode, when left
  } cases[] = {
      {"MadeAndPrinted", Before::nothing, After::file, true, true, kHers},
      {"MadeAndFailed", Before::nothing, After::file, false, false, 0},
      {"ReplacedAndPrinted", Before::file, After::file, true, true, 0600},
      {"ReplacedAndFailed", Before::file, After::file, false, true, 0600},
      {"NothingMadeAndFailed", Before::nothing, After::nothing, false, false, 0},
      // A link put in the print's place meanwhile is neither followed nor removed.
      {"LinkAndPrinted", Before::nothing, After::link, true, true, 0777},
      {"LinkAndFailed", Before::nothing, After::link, false, true, 0777},
      {"AnotherAccountsAndPrinted", Before::nothing, After::others, true, true, 0600},
      {"AnotherAccountsAndFailed", Before::nothing, After::others, false, true, 0600},
  };
  const mode_t kept = ::umask(002);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = folder / "Carnet de suivi – Léa Martin.pdf";
    std::filesystem::remove(file);
    write(elsewhere, 0600);
    if (c.before == Before::file) write(file, 0600);
    const PrintTarget target = print_target(file.string());
    EXPECT_EQ(target.existed, c.before == Before::file);
    if (c.after == After::file) write(file, 0600);
    if (c.after == After::link) std::filesystem::create_symlink(elsewhere, file);
    if (c.after == After::others) {
      write(file, 0600);
      if (::geteuid() != 0 || ::chown(file.c_str(), 64101, 64100) != 0) {
        std::filesystem::remove(file);
        continue;  // making another account's file needs root
      }
    }
    EXPECT_EQ(settle_print_file(target, c.printed), "");
    EXPECT_EQ(std::filesystem::is_symlink(file) || std::filesystem::exists(file), c.left);
    if (c.left) {
      EXPECT_EQ(mode_of(file), c.mode == kHers ? 0666 & ~starting_umask() : c.mode);
    }
    EXPECT_EQ(mode_of(elsewhere), 0600u) << "followed through a link";
  }
  ::umask(kept);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kerbelle::shell
