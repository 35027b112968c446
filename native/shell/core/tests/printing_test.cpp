#include "kerbelle/shell/printing.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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

TEST(PrintFailureCause, ToldFromTheSystemsDescriptionOrTheFolder) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kerbelle-print-cause";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "Léa.pdf").string();
  const std::string in_folder = " « " + folder.string() + " »";
  struct Case {
    const char* name;
    PrintFailure failure;
    std::string cause;
  } cases[] = {
      {"NoRight",
       {file, "", std::string("Error opening file: ") + std::strerror(EACCES)},
       "vous n'avez pas le droit d'écrire dans le dossier" + in_folder},
      {"ReadOnlyFileSystem",
       {file, "", std::strerror(EROFS)},
       "vous n'avez pas le droit d'écrire dans le dossier" + in_folder},
      {"FullDisk",
       {file, "", std::string("Error writing: ") + std::strerror(ENOSPC)},
       "le disque du dossier" + in_folder + " est plein"},
      {"QuotaReached", {file, "", std::strerror(EDQUOT)}, "le disque du dossier" + in_folder + " est plein"},
      // A writable folder with room: the cause is not known, the system's text is told.
      {"OtherFileFault", {file, "", "Opération non prise en charge"}, "Opération non prise en charge"},
      {"OtherFileFaultWithoutText", {file, "", ""}, "le fichier « " + file + " » n'a pas pu être écrit"},
      {"Printer",
       {"", "Salle 2", "client-error-not-possible"},
       "l'imprimante « Salle 2 » n'a pas pu être jointe (client-error-not-possible)"},
      {"PrinterWithoutText", {"", "Salle 2", ""}, "l'imprimante « Salle 2 » n'a pas pu être jointe"},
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
              "vous n'avez pas le droit d'écrire dans le dossier « " + read_only.string() + " »");
    EXPECT_EQ(print_failure_cause({(full / "Léa.pdf").string(), "", "Erreur inconnue"}),
              "le disque du dossier « " + full.string() + " » est plein");
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kerbelle::shell
