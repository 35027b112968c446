// One program per data folder, between real processes on real files: the
// other program is a forked child that forgets this process's claims, as a
// new program starts without any.
#include "kerbelle/app/data_folder_claim.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

#include "file_fixture.hpp"
#include "kerbelle/app/commands.hpp"
#include "kerbelle/app/data_move.hpp"
#include "router_fixture.hpp"
#include "scoped_mount.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing::Outcome;
using testing::read;
using testing::RouterTest;
using testing::write;

// This process's descriptors on `file`'s inode.
int descriptors_on(const fs::path& file) {
  struct stat want {};
  if (::stat(file.c_str(), &want) != 0) return 0;
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) ++n;
  }
  return n;
}

// `body` run in another process, as another program; its exit status.
int in_other_program(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    release_data_folder_claims();
    int code = 100;
    try {
      code = body();
    } catch (...) {
      code = 101;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another program that runs `body` and then waits to be killed (with the
// object); the two talk one byte at a time. A body that throws says 'x'.
class OtherProgram {
 public:
  explicit OtherProgram(const std::function<void(OtherProgram&)>& body) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      release_data_folder_claims();
      ::close(up[0]);
      ::close(down[1]);
      out_ = up[1];
      in_ = down[0];
      try {
        body(*this);
      } catch (...) {
        say('x');
      }
      for (;;) ::pause();
    }
    ::close(up[1]);
    ::close(down[0]);
    in_ = up[0];
    out_ = down[1];
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  ~OtherProgram() {
    kill();
    ::close(in_);
    ::close(out_);
  }
  void say(char c) const { (void)!::write(out_, &c, 1); }
  char hear() const {
    char c = '?';
    return ::read(in_, &c, 1) == 1 ? c : '?';
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

// Another program that holds a folder.
class Holder : public OtherProgram {
 public:
  explicit Holder(const fs::path& folder)
      : OtherProgram([folder](OtherProgram& p) {
          p.say(claim_data_folder(folder) == DataClaim::claimed ? 'c' : 'n');
        }),
        claimed_(hear() == 'c') {}
  bool claimed() const { return claimed_; }

 private:
  bool claimed_;
};

class DataFolderClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kerbelle-claim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    folder_ = root_ / "Mes données";
    write(db(), "the first program's data");
    write(folder_ / "settings.json", R"({"schoolName": "Les Lilas"})");
  }
  void TearDown() override {
    release_data_folder_claims();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path db() const { return folder_ / "data.sqlite"; }

  fs::path root_, folder_;
};

TEST_F(DataFolderClaimTest, AnotherProgramIsRefusedWithoutADescriptorUntilTheHolderIsKilled) {
  Holder holder(folder_);
  ASSERT_TRUE(holder.claimed());
  try {
    claim_data_folder(folder_);
    ADD_FAILURE() << "a second program claimed the folder";
  } catch (const DataFolderInUse& e) {
    EXPECT_EQ(e.what(), data_folder_in_use_at_start_text());
  }
  EXPECT_EQ(
      data_folder_in_use_at_start_text(),
      "Ces données sont déjà ouvertes dans un autre Kerbelle (une autre session ou un autre compte de cet "
      "ordinateur) : fermez-le, puis ouvrez Kerbelle de nouveau.");
  EXPECT_TRUE(data_folder_held_elsewhere(folder_));
  EXPECT_EQ(descriptors_on(db()), 0);
  EXPECT_EQ(read(db()), "the first program's data");

  holder.kill();
  EXPECT_FALSE(data_folder_held_elsewhere(folder_));
  EXPECT_EQ(claim_data_folder(folder_), DataClaim::claimed);
  EXPECT_EQ(read(db()), "the first program's data");
}

TEST_F(DataFolderClaimTest, TheSameProgramClaimsAgainUnderAnyNameOfTheFolderWithOneDescriptor) {
  fs::create_directory_symlink(folder_, root_ / "lien");
  EXPECT_EQ(claim_data_folder(folder_), DataClaim::claimed);
  EXPECT_EQ(claim_data_folder(folder_ / "."), DataClaim::claimed);
  EXPECT_EQ(claim_data_folder(root_ / "lien"), DataClaim::claimed);
  EXPECT_FALSE(data_folder_held_elsewhere(root_ / "lien"));
  EXPECT_EQ(descriptors_on(db()), 1);
  // The lock is really taken, not only remembered.
  EXPECT_EQ(in_other_program([&] { return data_folder_held_elsewhere(folder_) ? 0 : 1; }), 0);
  EXPECT_EQ(in_other_program([&] {
              try {
                claim_data_folder(folder_);
              } catch (const DataFolderInUse&) {
                return 0;
              }
              return 1;
            }),
            0);
}

TEST_F(DataFolderClaimTest, TheClaimFollowsItsFileThroughAMoveAndFreesTheFolderItLeft) {
  Holder holder(folder_);
  ASSERT_TRUE(holder.claimed());
  const fs::path moved = root_ / "Clé" / "Kerbelle";
  fs::create_directories(moved);
  fs::rename(db(), moved / "data.sqlite");

  EXPECT_TRUE(data_folder_held_elsewhere(moved));
  EXPECT_THROW(claim_data_folder(moved), DataFolderInUse);
  EXPECT_FALSE(data_folder_held_elsewhere(folder_));
  EXPECT_EQ(claim_data_folder(folder_), DataClaim::claimed);
  EXPECT_EQ(fs::file_size(db()), 0U);
  EXPECT_EQ(read(moved / "data.sqlite"), "the first program's data");
}

int sqlite_run(const fs::path& file, const char* sql) {
  sqlite3* h = nullptr;
  int rc = sqlite3_open(file.c_str(), &h);
  if (rc == SQLITE_OK) rc = sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
  sqlite3_close(h);
  return rc;
}

// SQLite locks bytes from 0x40000000 on, with POSIX locks of the process, which
// closing any descriptor of the file drops: neither may meet the claim.
TEST_F(DataFolderClaimTest, SqliteLocksStayWholeBesideTheClaim) {
  fs::remove(db());
  // A new process for SQLite's side too: its record of open files must not cross a fork.
  OtherProgram other([&](const OtherProgram& p) {
    sqlite3* h = nullptr;
    if (sqlite3_open(db().c_str(), &h) != SQLITE_OK ||
        sqlite3_exec(h, "CREATE TABLE t (x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      p.say('s');
      return;
    }
    const bool claimed =
        claim_data_folder(folder_) == DataClaim::claimed && claim_data_folder(folder_) == DataClaim::claimed;
    p.say(claimed ? 'r' : 'n');
    if (p.hear() != 'c') return;
    p.say(sqlite3_exec(h, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK ? 'd' : 's');
  });
  ASSERT_EQ(other.hear(), 'r');
  // Its write lock outlived its claims.
  EXPECT_EQ(sqlite_run(db(), "BEGIN IMMEDIATE; INSERT INTO t VALUES (2); COMMIT;"), SQLITE_BUSY);
  EXPECT_TRUE(data_folder_held_elsewhere(folder_));
  other.say('c');
  ASSERT_EQ(other.hear(), 'd');
  // SQLite's transactions go on beside another program's claim.
  EXPECT_EQ(sqlite_run(db(), "BEGIN IMMEDIATE; INSERT INTO t VALUES (2); COMMIT;"), SQLITE_OK);
}

struct UnopenedCase {
  std::string name;
  std::function<fs::path(const fs::path& root)> folder;  // made in `root`, the folder to claim
};

void PrintTo(const UnopenedCase& c, std::ostream* os) { *os << c.name; }

class DataFolderWithoutDatabase : public DataFolderClaimTest {};

TEST_F(DataFolderWithoutDatabase, AnExistingFolderGetsAnEmptyDatabaseThatItHolds) {
  fs::remove(db());
  EXPECT_EQ(claim_data_folder(folder_), DataClaim::claimed);
  ASSERT_TRUE(fs::is_regular_file(db()));
  EXPECT_EQ(fs::file_size(db()), 0U);
  EXPECT_EQ(in_other_program([&] { return data_folder_held_elsewhere(folder_) ? 0 : 1; }), 0);
  // An empty file is what SQLite takes for a new database.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db().c_str(), &h), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(h, "CREATE TABLE t (x);", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
}

class UnopenedFolders : public DataFolderClaimTest, public ::testing::WithParamInterface<UnopenedCase> {};

// Left to SQLite, which meets the same fault, and to the start's texts for it.
TEST_P(UnopenedFolders, AreLeftAsTheyAre) {
  const fs::path folder = GetParam().folder(root_);
  std::set<fs::path> before;
  for (const auto& e : fs::recursive_directory_iterator(root_)) before.insert(e.path());
  EXPECT_EQ(claim_data_folder(folder), DataClaim::unopened);
  EXPECT_FALSE(data_folder_held_elsewhere(folder));
  std::set<fs::path> after;
  for (const auto& e : fs::recursive_directory_iterator(root_)) after.insert(e.path());
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnopenedFolders,
    ::testing::Values(UnopenedCase{"MissingFolder",
                                   [](const fs::path& r) { return r / "Clé USB" / "Kerbelle"; }},
                      UnopenedCase{"FileInTheFoldersPlace",
                                   [](const fs::path& r) {
                                     write(r / "fichier", "not a folder");
                                     return r / "fichier";
                                   }},
                      UnopenedCase{"FolderInTheDatabasesPlace",
                                   [](const fs::path& r) {
                                     fs::create_directories(r / "dossier" / "data.sqlite");
                                     return r / "dossier";
                                   }}),
    [](const ::testing::TestParamInfo<UnopenedCase>& info) { return info.param.name; });

TEST_F(DataFolderClaimTest, ADatabaseOnAReadOnlyDiskIsLeftToSqlite) {
  const auto view = kerbelle::testing::ScopedMount::read_only_view(folder_);
  if (!view.ok()) GTEST_SKIP() << view.error();
  EXPECT_EQ(claim_data_folder(folder_), DataClaim::unopened);
  EXPECT_EQ(read(db()), "the first program's data");
}

// A file system that gives no lock, as some network shares: the system call
// refused with each of their answers, below the program.
constexpr int kNoSeccomp = 102;

void refuse_ofd_locks(int err) {
#if defined(__x86_64__)
  constexpr __u32 arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr __u32 arch = AUDIT_ARCH_AARCH64;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + sizeof(__u64)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLK, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_GETLK, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<__u32>(err) & SECCOMP_RET_DATA)),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    ::_exit(kNoSeccomp);
  }
}

class LocklessFileSystems : public DataFolderClaimTest, public ::testing::WithParamInterface<int> {};

TEST_P(LocklessFileSystems, LetTheStartGoOnWithoutAClaim) {
  const int err = GetParam();
  const int outcome = in_other_program([&] {
    refuse_ofd_locks(err);
    if (claim_data_folder(folder_) != DataClaim::unlockable) return 1;
    if (data_folder_held_elsewhere(folder_)) return 2;
    return descriptors_on(db()) == 0 ? 0 : 3;
  });
  if (outcome == kNoSeccomp) {
    std::cerr << "SKIPPED: this test needs a seccomp filter, which this machine does not allow\n";
    GTEST_SKIP();
  }
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(read(db()), "the first program's data");
}

INSTANTIATE_TEST_SUITE_P(Errors, LocklessFileSystems, ::testing::Values(EINVAL, ENOLCK, EOPNOTSUPP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == EINVAL   ? "EINVAL"
                                              : info.param == ENOLCK ? "ENOLCK"
                                                                     : "EOPNOTSUPP");
                         });

TEST_F(DataFolderClaimTest, AMoveOverDataThatAnotherProgramHoldsIsRefusedBeforeAnyRemoval) {
  const fs::path src = root_ / "source", config = root_ / "config";
  write(src / "data.sqlite", "this program's data");
  write(src / "pictures" / "a.png", "picture");
  fs::create_directories(config);
  Holder holder(folder_);
  ASSERT_TRUE(holder.claimed());
  try {
    move_data(src.string(), folder_.string(), config);
    ADD_FAILURE() << "move_data went ahead";
  } catch (const DataFolderInUse& e) {
    EXPECT_EQ(e.what(), data_folder_in_use_for_move_text());
  }
  EXPECT_EQ(read(db()), "the first program's data");
  EXPECT_EQ(read(folder_ / "settings.json"), R"({"schoolName": "Les Lilas"})");
  EXPECT_EQ(read(src / "data.sqlite"), "this program's data");
  EXPECT_TRUE(fs::is_empty(config));

  holder.kill();
  move_data(src.string(), folder_.string(), config);
  EXPECT_EQ(read(db()), "this program's data");
}

class DataFolderCommands : public RouterTest {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kerbelle-claim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    write(root_ / "mine" / "data.sqlite", "");
    write(root_ / "theirs" / "data.sqlite", "");
  }
  void TearDown() override {
    release_data_folder_claims();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(DataFolderCommands, ClaimAndCheckAnswerThePage) {
  Holder theirs(root_ / "theirs");
  ASSERT_TRUE(theirs.claimed());
  const Outcome mine = call("claim_data_folder", Json{{"path", (root_ / "mine").string()}});
  EXPECT_TRUE(mine.ok);
  EXPECT_EQ(mine.value, "claimed");
  const Outcome taken = call("claim_data_folder", Json{{"path", (root_ / "theirs").string()}});
  EXPECT_FALSE(taken.ok);
  EXPECT_EQ(taken.value, data_folder_in_use_at_start_text());
  EXPECT_EQ(call("claim_data_folder", Json{{"path", (root_ / "absent").string()}}).value, "unopened");

  EXPECT_TRUE(call("check_data_folder", Json{{"path", (root_ / "mine").string()}}).ok);
  const Outcome checked = call("check_data_folder", Json{{"path", (root_ / "theirs").string()}});
  EXPECT_FALSE(checked.ok);
  EXPECT_EQ(checked.value, data_folder_in_use_for_switch_text());
  const Outcome unnamed = call("check_data_folder", Json::object());
  EXPECT_FALSE(unnamed.ok);
  EXPECT_EQ(
      unnamed.value,
      "invalid args `path` for command `check_data_folder`: command check_data_folder missing required key "
      "path");
}

}  // namespace
}  // namespace kerbelle::app
