/*
 * Exercises move_data, which moves data.sqlite, settings.json and pictures from a source folder
 * into a target folder, with config_ as the configuration folder. SetUp builds a fresh temporary
 * tree holding those items plus notes.txt, which must stay in the source. Each test calls
 * move_data directly, or through FailureText when a refusal is expected, and then checks both
 * folders with read and names. Every refusal must leave the source intact and the target as it
 * was. Tests that need mounts or root skip themselves when these are not permitted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "file_fixture.hpp"
#include "kerbelle/app/commands.hpp"
#include "kerbelle/app/data_move_steps.hpp"
#include "scoped_mount.hpp"

namespace fs = std::filesystem;
using kerbelle::app::move_data;
using kerbelle::app::testing::read;
using kerbelle::app::testing::write;
using kerbelle::testing::ScopedMount;
using testing::HasSubstr;

namespace {

// Lists only the folder's direct children, so a set comparison checks exactly which items remain
// at one level. Without an error_code, directory_iterator throws if the folder is missing.
std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

class MoveDataTest : public testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so tmpl.data() must be writable; a null return stops the
  // test. SetUp creates the target empty and does not create config_.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kerbelle-move-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    src_ = root_ / "source";
    target_ = root_ / "target";
    config_ = root_ / "config";
    fs::create_directories(target_);
    write(src_ / "data.sqlite", "database");
    write(src_ / "settings.json", "{\"schoolName\": \"École\"}");
    write(src_ / "pictures" / "a.png", "picture a");
    write(src_ / "pictures" / "sub" / "b.jpg", "picture b");
    // notes.txt is not one of the moved items, and ExpectMoved requires it to be the only name
    // left in the source.
    write(src_ / "notes.txt", "stays");
  }
  // With the error_code overload, remove_all reports a failure instead of throwing, so cleanup
  // cannot raise an exception.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void ExpectSourceIntact() {
    EXPECT_EQ(read(src_ / "data.sqlite"), "database");
    EXPECT_EQ(read(src_ / "settings.json"), "{\"schoolName\": \"École\"}");
    EXPECT_EQ(read(src_ / "pictures" / "a.png"), "picture a");
    EXPECT_EQ(read(src_ / "pictures" / "sub" / "b.jpg"), "picture b");
  }

  // Also requiring that the source keeps nothing but notes.txt means a copy that leaves the
  // originals behind fails this check.
  void ExpectMoved() {
    EXPECT_EQ(read(target_ / "data.sqlite"), "database");
    EXPECT_EQ(read(target_ / "settings.json"), "{\"schoolName\": \"École\"}");
    EXPECT_EQ(read(target_ / "pictures" / "a.png"), "picture a");
    EXPECT_EQ(read(target_ / "pictures" / "sub" / "b.jpg"), "picture b");
    EXPECT_EQ(names(src_), std::set<std::string>{"notes.txt"});
  }

  // Returns the exception's text from a refused move. If move_data returns normally, it records a
  // non-fatal failure and returns an empty string, which then also fails any HasSubstr check.
  std::string FailureText(const std::string& src, const std::string& target) {
    try {
      move_data(src, target, config_);
    } catch (const std::exception& e) {
      return e.what();
    }
    ADD_FAILURE() << "move_data succeeded";
    return {};
  }

  fs::path root_, src_, target_, config_;
};

TEST_F(MoveDataTest, MovesIntoAnEmptyTarget) {
  move_data(src_.string(), target_.string(), config_);
  ExpectMoved();
  EXPECT_EQ(names(target_), (std::set<std::string>{"data.sqlite", "pictures", "settings.json"}));
}

// The target's own data is replaced, and only the other.txt file that is not one of its items
// survives. The old pictures are replaced as a whole, so old.png is gone.
TEST_F(MoveDataTest, ReplacesTheTargetsDataAndKeepsItsOtherFiles) {
  write(target_ / "data.sqlite", "old database");
  write(target_ / "data.sqlite-wal", "old log");
  write(target_ / "data.sqlite-shm", "old index");
  write(target_ / "settings.json", "{}");
  write(target_ / "pictures" / "old.png", "old");
  write(target_ / "other.txt", "mine");
  move_data(src_.string(), target_.string(), config_);
  ExpectMoved();
  EXPECT_EQ(names(target_ / "pictures"), (std::set<std::string>{"a.png", "sub"}));
  EXPECT_EQ(read(target_ / "other.txt"), "mine");
  // A log left by the replaced database would be replayed into the moved one.
  EXPECT_FALSE(fs::exists(target_ / "data.sqlite-wal"));
  EXPECT_FALSE(fs::exists(target_ / "data.sqlite-shm"));
}

// Trailing separators on both paths must still name the same folders.
TEST_F(MoveDataTest, AcceptsATrailingSeparatorOnEitherFolder) {
  move_data(src_.string() + "/", target_.string() + "/", config_);
  ExpectMoved();
}

// When the source has no pictures, the target's old pictures folder is removed rather than kept,
// so the target ends up holding only what the source had.
TEST_F(MoveDataTest, MovesWhatASourceWithoutPicturesHolds) {
  fs::remove_all(src_ / "pictures");
  write(target_ / "pictures" / "old.png", "old");
  move_data(src_.string(), target_.string(), config_);
  EXPECT_EQ(read(target_ / "data.sqlite"), "database");
  EXPECT_EQ(read(target_ / "settings.json"), "{\"schoolName\": \"École\"}");
  EXPECT_FALSE(fs::exists(target_ / "pictures"));
  EXPECT_EQ(names(src_), std::set<std::string>{"notes.txt"});
}

// The four texts all reach the source itself: a trailing slash, a trailing "/.", a ".." detour
// through the target, and a symbolic link. The refusal must therefore depend on the folder, not
// its spelling.
TEST_F(MoveDataTest, RefusesOneFolderUnderTwoTextsAndTouchesNothing) {
  fs::create_directory_symlink(src_, root_ / "link");
  for (const std::string& other : {src_.string() + "/", src_.string() + "/.",
                                   (root_ / "target/../source").string(), (root_ / "link").string()}) {
    SCOPED_TRACE(other);
    EXPECT_THAT(FailureText(src_.string(), other), HasSubstr("déjà le dossier des données"));
    ExpectSourceIntact();
  }
}

// The bound folder reaches the source's directory with no link and no "..", yet it must still be
// refused as the same folder.
TEST_F(MoveDataTest, RefusesABindMountOfTheSourceAndTouchesNothing) {
  fs::create_directories(root_ / "bound");
  ScopedMount bind(root_ / "bound", src_.c_str(), nullptr, MS_BIND);
  if (!bind.ok()) GTEST_SKIP() << "bind mount not permitted: " << bind.error();
  EXPECT_THAT(FailureText(src_.string(), (root_ / "bound").string()),
              HasSubstr("déjà le dossier des données"));
  ExpectSourceIntact();
}

// There are two nestings, and both must be refused with a text that names « pictures »: the target
// inside the source's pictures, and then the source moved under the target's pictures. In the
// second, replacing the target's pictures would replace the folder that holds the source.
TEST_F(MoveDataTest, RefusesATargetInsideTheSourcePictures) {
  EXPECT_THAT(FailureText(src_.string(), (src_ / "pictures" / "sub").string()), HasSubstr("« pictures »"));
  ExpectSourceIntact();
  fs::create_directories(target_ / "pictures" / "inner");
  fs::rename(src_, target_ / "pictures" / "inner" / "data");
  src_ = target_ / "pictures" / "inner" / "data";
  EXPECT_THAT(FailureText(src_.string(), target_.string()), HasSubstr("« pictures »"));
  ExpectSourceIntact();
}

// Four ways of reaching a folder inside the source. The sous/data.sqlite sentinel must survive
// each refusal, because a move into sous would replace it.
TEST_F(MoveDataTest, RefusesATargetInsideTheSourceUnderAnyTextAndTouchesNothing) {
  fs::create_directories(src_ / "sous" / "dossier");
  write(src_ / "sous" / "data.sqlite", "old database");
  fs::create_directory_symlink(src_ / "sous", root_ / "raccourci");
  for (const fs::path& inside : {src_ / "sous", src_ / "sous" / "dossier", root_ / "raccourci",
                                 root_ / "target" / ".." / "source" / "sous"}) {
    SCOPED_TRACE(inside.string());
    EXPECT_THAT(FailureText(src_.string(), inside.string()),
                HasSubstr("à l'intérieur du dossier des données"));
    ExpectSourceIntact();
    EXPECT_EQ(read(src_ / "sous" / "data.sqlite"), "old database");
  }
}

// The source's parent folder is not inside the source, so it is accepted; afterwards the source
// keeps only notes.txt.
TEST_F(MoveDataTest, MovesIntoTheFolderThatHoldsTheSource) {
  move_data(src_.string(), root_.string(), config_);
  EXPECT_EQ(read(root_ / "data.sqlite"), "database");
  EXPECT_EQ(read(root_ / "pictures" / "sub" / "b.jpg"), "picture b");
  EXPECT_EQ(names(src_), std::set<std::string>{"notes.txt"});
}

// A tmpfs over the target puts it on another file system. The refusal must carry both "(os error
// N)", where N is EXDEV's value, and the system's message for it, and the target's old data must
// still be there.
TEST_F(MoveDataTest, RefusesATargetOnAnotherFileSystemBeforeRemovingAnything) {
  ScopedMount tmpfs(target_, "tmpfs", "tmpfs", 0);
  if (!tmpfs.ok()) GTEST_SKIP() << "tmpfs mount not permitted: " << tmpfs.error();
  write(target_ / "data.sqlite", "old database");
  write(target_ / "pictures" / "old.png", "old");
  const std::string text = FailureText(src_.string(), target_.string());
  EXPECT_THAT(text, HasSubstr("(os error " + std::to_string(EXDEV) + ")"));
  EXPECT_THAT(text, HasSubstr(std::error_code(EXDEV, std::system_category()).message()));
  ExpectSourceIntact();
  EXPECT_EQ(read(target_ / "data.sqlite"), "old database");
  EXPECT_EQ(read(target_ / "pictures" / "old.png"), "old");
}

// Whatever moved before the pictures failed must go back into the source, leaving neither the
// database nor the settings in the target.
TEST_F(MoveDataTest, PutsBackWhatMovedWhenALaterMoveFails) {
  // A mount point in place of the target's pictures cannot be removed nor renamed over.
  fs::create_directories(target_ / "pictures");
  ScopedMount tmpfs(target_ / "pictures", "tmpfs", "tmpfs", 0);
  if (!tmpfs.ok()) GTEST_SKIP() << "tmpfs mount not permitted: " << tmpfs.error();
  const std::string text = FailureText(src_.string(), target_.string());
  EXPECT_THAT(text, HasSubstr("os error"));
  EXPECT_THAT(text, HasSubstr("pictures"));
  ExpectSourceIntact();
  EXPECT_FALSE(fs::exists(target_ / "data.sqlite"));
  EXPECT_FALSE(fs::exists(target_ / "settings.json"));
}

// Three refusals: a missing target, a missing source, and a source without data.sqlite. Each must
// include the system's own ENOENT text; the last must also name data.sqlite and leave the target's
// old database and the source's pictures untouched.
TEST_F(MoveDataTest, RefusesWithTheSystemsTextWhenAFolderOrTheDatabaseIsMissing) {
  write(target_ / "data.sqlite", "old database");
  const std::string enoent = std::error_code(ENOENT, std::system_category()).message();
  EXPECT_THAT(FailureText(src_.string(), (root_ / "nowhere").string()), HasSubstr(enoent));
  ExpectSourceIntact();
  EXPECT_THAT(FailureText((root_ / "nowhere").string(), target_.string()), HasSubstr(enoent));
  fs::remove(src_ / "data.sqlite");
  const std::string text = FailureText(src_.string(), target_.string());
  EXPECT_THAT(text, HasSubstr(enoent));
  EXPECT_THAT(text, HasSubstr("data.sqlite"));
  EXPECT_EQ(read(target_ / "data.sqlite"), "old database");
  EXPECT_TRUE(fs::exists(src_ / "pictures" / "a.png"));
}

// A -wal file beside the source database is refused as a database still open ("encore ouverte").
// Both folders must stay as they were.
TEST_F(MoveDataTest, RefusesWhileTheDatabaseHasAWriteAheadLog) {
  write(src_ / "data.sqlite-wal", "latest changes");
  write(target_ / "data.sqlite", "old database");
  EXPECT_THAT(FailureText(src_.string(), target_.string()), HasSubstr("encore ouverte"));
  ExpectSourceIntact();
  EXPECT_EQ(read(target_ / "data.sqlite"), "old database");
}

}  // namespace

namespace {

// One item of the target that another account owns (root gives it away): the
// replacement stops on it, whichever it is and however deep in the pictures.
struct OthersItemCase {
  // The name becomes the test's suffix; item is a path relative to the target, and folder chooses
  // between creating a directory and writing a file.
  std::string name;
  std::string item;  // inside the target
  bool folder;
};

// Lets a failure print only the case's name.
void PrintTo(const OthersItemCase& c, std::ostream* os) { *os << c.name; }

class OthersItemInTheTarget : public MoveDataTest, public testing::WithParamInterface<OthersItemCase> {};

// lchown to another account needs root, so other users skip the test.
TEST_P(OthersItemInTheTarget, StopsTheReplacementBeforeAnythingIsRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
  const OthersItemCase& c = GetParam();
  write(target_ / "data.sqlite", "their database");
  write(target_ / "pictures" / "deep" / "c.png", "their picture");
  if (c.folder) {
    fs::create_directories(target_ / c.item);
  } else if (!fs::exists(target_ / c.item)) {
    write(target_ / c.item, "theirs");
  }
  constexpr uid_t other = 64102;
  // lchown changes the owner of the item itself, never a link's destination.
  ASSERT_EQ(::lchown((target_ / c.item).c_str(), other, other), 0);
  // Takes a snapshot of every path in the target, with directories marked "/" and files paired
  // with their text. An equal snapshot afterwards proves nothing was removed, added or rewritten.
  const auto contents = [this] {
    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(target_))
      found.insert(e.path().string() + (e.is_directory() ? "/" : " " + read(e.path())));
    return found;
  };
  const std::set<std::string> before = contents();

  // The text must match exactly. It begins "Le dossier" for a folder item and "Le fichier"
  // otherwise, and gives the item's full path.
  EXPECT_EQ(FailureText(src_.string(), target_.string()),
            std::string(c.folder ? "Le dossier « " : "Le fichier « ") + (target_ / c.item).string() +
                " » appartient à un autre compte de cet ordinateur : rien n'a été déplacé ni effacé. Seul ce "
                "compte "
                "peut remplacer ses données.");
  EXPECT_EQ(contents(), before);
  ExpectSourceIntact();
  // The refusal also leaves no move record in the configuration folder.
  EXPECT_FALSE(fs::exists(kerbelle::app::move_record_path(config_)));
}

INSTANTIATE_TEST_SUITE_P(Items, OthersItemInTheTarget,
                         testing::Values(OthersItemCase{"Database", "data.sqlite", false},
                                         OthersItemCase{"WriteAheadLog", "data.sqlite-wal", false},
                                         OthersItemCase{"SharedIndex", "data.sqlite-shm", false},
                                         OthersItemCase{"Settings", "settings.json", false},
                                         OthersItemCase{"PicturesFolder", "pictures", true},
                                         OthersItemCase{"FolderInThePictures", "pictures/deep", true},
                                         OthersItemCase{"PictureDeepDown", "pictures/deep/c.png", false}),
                         [](const testing::TestParamInfo<OthersItemCase>& info) { return info.param.name; });

}  // namespace
