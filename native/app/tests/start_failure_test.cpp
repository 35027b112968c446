// The cause of a failed start names what stands in the way, as the system
// leaves it to be found: the errno says only what kind of fault it is.
#include "kerbelle/app/start_failure.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;

// Each case needs a real tree, because the cause is read from what exists on disk, not from the
// errno alone.
class StartFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kerbelle-start-failure-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "home");
    std::ofstream(root_ / "home" / "share") << "x";
    // The link's target is never made, so only the link itself exists at home/lien.
    fs::create_symlink(root_ / "nowhere", root_ / "home" / "lien");
  }
  void TearDown() override { fs::remove_all(root_); }
  // Quotes a path the way the causes do: French guillemets with a space inside each.
  std::string q(const fs::path& p) { return "« " + p.string() + " »"; }
  fs::path root_;
};

TEST_F(StartFailureTest, TheCauseNamesWhatStandsInTheWay) {
  const fs::path home = root_ / "home";
  struct Case {
    int errno_value;
    fs::path path;
    bool folder;
    std::string cause;
  };
  // Each case gives the errno, the path that failed, whether a folder or a file was wanted there,
  // and the exact French cause. With ENOTDIR on home/share/fr.kerbelle-app/logs, for example, the
  // cause names home/share, the file found on the way.
  const Case cases[] = {
      {ENOTDIR, home / "share" / "fr.kerbelle-app" / "logs", true,
       q(home / "share") + " est un fichier, et non un dossier"},
      {EEXIST, home / "share", true, "un fichier porte déjà ce nom"},
      {EISDIR, home, false, "un dossier porte déjà ce nom"},
      // The folder where the account may not write: the nearest that exists.
      {EACCES, home / "new" / "fr.kerbelle-app" / "logs", true,
       "ce compte n'a pas le droit d'écrire dans " + q(home)},
      {EPERM, home / "share", false, "ce compte n'a pas le droit d'y accéder"},
      {EROFS, home / "logs", true, "le disque est en lecture seule"},
      {ENOSPC, home / "logs", true, "le disque est plein"},
      {EDQUOT, home / "logs", true, "le disque est plein"},
      {ELOOP, home / "logs", true, "des liens symboliques y mènent en boucle"},
      {ETXTBSY, home / "logs", true, "le système a refusé l'opération"},
      // A link is told as one, not as the file or folder it stands for.
      {EEXIST, home / "lien", true,
       q(home / "lien") + " est un lien symbolique, là où Kerbelle attend un dossier"},
      {ENOTDIR, home / "lien" / "logs", true,
       q(home / "lien") + " est un lien symbolique, là où Kerbelle attend un dossier"},
      {EISDIR, home / "lien", false,
       q(home / "lien") + " est un lien symbolique, là où Kerbelle attend un fichier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + " errno " + std::to_string(c.errno_value));
    EXPECT_EQ(french_file_cause(c.errno_value, c.path, c.folder), c.cause);
  }
}

TEST_F(StartFailureTest, APlaceTheStartDoesNotKnowIsNamedByItsPathAndAFailureWithoutOneByItsStep) {
  const fs::path file = root_ / "home" / "share" / "x";
  // Wraps the error in an exception_ptr and passes an empty third argument.
  const auto described = [](StartStep step, auto error) {
    return describe_start_failure(step, std::make_exception_ptr(error), {});
  };
  // A filesystem_error carrying a path gives a text that quotes that path and adds the cause found
  // from it. Here share is a file, so the cause is the ENOTDIR sentence naming share.
  const StartFailure unknown = described(
      StartStep::modules, fs::filesystem_error("cannot open", file, {ENOTDIR, std::generic_category()}));
  EXPECT_EQ(unknown.text, "Kerbelle n'a pas pu démarrer : " + q(file) + " n'a pas pu être utilisé : " +
                              q(root_ / "home" / "share") + " est un fichier, et non un dossier.");
  // The technical text is the exception's own what().
  EXPECT_EQ(unknown.technical,
            fs::filesystem_error("cannot open", file, {ENOTDIR, std::generic_category()}).what());
  // A system_error has no path, so the text names the step instead: the folders could not be
  // prepared.
  EXPECT_EQ(described(StartStep::folders, std::system_error(ENOSPC, std::generic_category())).text,
            "Kerbelle n'a pas pu démarrer : ses dossiers n'ont pas pu être préparés : le disque est plein.");
  // The running step opens with "s'est arrêté", and a logic_error gets only the generic
  // unexpected-error sentence.
  EXPECT_EQ(described(StartStep::running, std::logic_error("bad")).text,
            "Kerbelle s'est arrêté : une erreur inattendue est survenue.");
  // A thrown value that is not an exception (here an int) gives only the step's sentence and an
  // empty technical text.
  const StartFailure thrown = describe_start_failure(StartStep::window, std::make_exception_ptr(42), {});
  EXPECT_EQ(thrown.text, "Kerbelle n'a pas pu démarrer : sa fenêtre n'a pas pu être ouverte.");
  EXPECT_EQ(thrown.technical, "");
}

}  // namespace
}  // namespace kerbelle::app
