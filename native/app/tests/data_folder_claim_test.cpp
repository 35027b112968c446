// One program per data folder, between real processes on real files: the
// other program is a forked child that forgets this process's claims, as a
// new program starts without any.
#include "kerbelle/app/data_folder_claim.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "file_fixture.hpp"
#include "kerbelle/app/commands.hpp"
#include "kerbelle/app/data_move.hpp"
#include "kerbelle/app/data_move_steps.hpp"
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
  // The wanted file is identified by device and inode number, not by path. A descriptor opened
  // under a link, a bind mount or the earlier name of a renamed file therefore still counts. When
  // the file cannot be stat'd, the answer is 0, as if nothing were open on it.
  struct stat want {};
  if (::stat(file.c_str(), &want) != 0) return 0;
  int n = 0;
  // Each entry of /proc/self/fd stands for one open descriptor, and stat follows it to the open
  // file itself, so the comparison is on the inode the descriptor really refers to. Entries whose
  // stat fails are skipped, not counted.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) ++n;
  }
  return n;
}

// `body` run in another process, as another program; its exit status.
int in_other_program(const std::function<int()>& body) {
  // The child runs on a copy of this process. It forgets the inherited claims first so that it
  // starts as a separate program would. Anything it then finds held was held by the parent through
  // the kernel, not through the child's own bookkeeping.
  const pid_t pid = ::fork();
  if (pid == 0) {
    release_data_folder_claims();
    // The exit code is whatever the body returns, or 101 when the body throws anything. The parent
    // sees -1 when the child did not exit normally, for instance when a signal killed it. Bodies
    // therefore keep to small values of their own; 102 is taken by refuse_ofd_locks.
    int code = 100;
    try {
      code = body();
    } catch (...) {
      code = 101;
    }
    ::_exit(code);
  }
  // The parent blocks until the child has ended. Every lock and descriptor the child held is gone
  // by the time this returns.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another program that runs `body` and then waits to be killed (with the
// object); the two talk one byte at a time. A body that throws says 'x'.
class OtherProgram {
 public:
  // Two pipes are used: `up` carries bytes from the child to the parent, and `down` carries them
  // from the parent to the child. After the fork, each side closes the two ends it does not use.
  // It keeps one end to read in in_ and one to write in out_, so the same say and hear serve both
  // sides.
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
        // A throwing body still answers, with 'x'. A parent waiting in hear() is then not left
        // blocked, and any check for a particular byte fails.
        say('x');
      }
      // The child never returns into the test. It sleeps until kill() sends SIGKILL, which keeps
      // whatever the body claimed or locked alive for as long as the parent needs it.
      for (;;) ::pause();
    }
    ::close(up[1]);
    ::close(down[0]);
    // This side closed its copy of the child's write end just above. That close is what lets
    // hear() see end of file once the child is gone.
    in_ = up[0];
    out_ = down[1];
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  // Killing comes first, so the child is reaped before the pipes close. After an explicit kill(),
  // this second call does nothing.
  ~OtherProgram() {
    kill();
    ::close(in_);
    ::close(out_);
  }
  // Writes one byte and ignores a failed write. The other side then sees '?' or waits for a byte
  // that never comes.
  void say(char c) const { (void)!::write(out_, &c, 1); }
  // Blocks until one byte arrives. It answers '?' on end of file, which comes once the child has
  // exited. It also answers '?' on any read error, including when the pipes were never made and
  // in_ is still -1.
  char hear() const {
    char c = '?';
    return ::read(in_, &c, 1) == 1 ? c : '?';
  }
  // SIGKILL gives the child no chance to release anything itself; the kernel drops its locks as it
  // ends, as for a program that crashed. Waiting for the child here means the folder it held is
  // already free when kill() returns, which the tests check right after. Setting pid_ to -1 makes
  // later calls no-ops.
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
  // The base constructor forks and starts the child before claimed_ is initialized. That
  // initializer then blocks in hear() until the child reports, so a constructed Holder's claim is
  // already decided: 'c' when it claimed, 'n' for any other DataClaim, 'x' when the claim threw.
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
  // mkdtemp replaces the XXXXXX in place, which is why the std::string's own buffer is passed.
  // Each test gets its own fresh directory. The folder name carries a space and accented letters,
  // so every path in the tests goes through them.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kerbelle-claim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    folder_ = root_ / "Mes données";
    // The database holds plain text, not a SQLite file. Comparing its bytes later shows whether a
    // claim or a refused command wrote into it.
    write(db(), "the first program's data");
    write(folder_ / "settings.json", R"({"schoolName": "Les Lilas"})");
  }
  void TearDown() override {
    // Claims this process made are released before the tree is removed, so the next test starts
    // with none. The error_code overload keeps a failed removal from throwing in teardown.
    release_data_folder_claims();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path db() const { return folder_ / "data.sqlite"; }

  fs::path root_, folder_;
};

// The child claims the folder and stays alive. While it lives, this process's claim must throw
// DataFolderInUse with the start text, leave no descriptor on the database and leave its bytes as
// they were. Once the child is killed and reaped, the same call succeeds.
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
  // Counting descriptors checks that the refused claim closed every descriptor it opened on the
  // database.
  EXPECT_EQ(descriptors_on(db()), 0);
  EXPECT_EQ(read(db()), "the first program's data");

  holder.kill();
  EXPECT_FALSE(data_folder_held_elsewhere(folder_));
  EXPECT_EQ(claim_data_folder(folder_), DataClaim::claimed);
  EXPECT_EQ(read(db()), "the first program's data");
}

// The folder is claimed under its path, under the path with "." appended, and through a symbolic
// link to it. Each call answers claimed, yet only one descriptor is open afterwards. A repeated
// claim is therefore recognized by the file it reaches, not by the text of the path.
TEST_F(DataFolderClaimTest, TheSameProgramClaimsAgainUnderAnyNameOfTheFolderWithOneDescriptor) {
  fs::create_directory_symlink(folder_, root_ / "lien");
  EXPECT_EQ(claim_data_folder(folder_), DataClaim::claimed);
  EXPECT_EQ(claim_data_folder(folder_ / "."), DataClaim::claimed);
  EXPECT_EQ(claim_data_folder(root_ / "lien"), DataClaim::claimed);
  EXPECT_FALSE(data_folder_held_elsewhere(root_ / "lien"));
  EXPECT_EQ(descriptors_on(db()), 1);
  // The lock is really taken, not only remembered.
  EXPECT_EQ(in_other_program([&] { return data_folder_held_elsewhere(folder_) ? 0 : 1; }), 0);
  // A second program trying to claim the same folder must meet DataFolderInUse. The lambda returns
  // 0 only on that exception, and 1 when the claim goes through.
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
  // Zero bytes shows that the claim made a new file rather than reaching the moved one.
  EXPECT_EQ(fs::file_size(db()), 0U);
  EXPECT_EQ(read(moved / "data.sqlite"), "the first program's data");
}

// Opens a separate connection, runs `sql`, then closes the connection. The result is the open's
// error if the open failed, otherwise sqlite3_exec's code, for example SQLITE_BUSY while another
// connection holds a write transaction.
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
  // The file is removed so that SQLite creates a real database in its place; the text file written
  // by SetUp is not one.
  fs::remove(db());
  // A new process for SQLite's side too: its record of open files must not cross a fork.
  OtherProgram other([&](const OtherProgram& p) {
    sqlite3* h = nullptr;
    // The child opens the database and leaves a write transaction open, since BEGIN IMMEDIATE
    // takes SQLite's write lock. Only then does it claim, twice. The second claim must not close a
    // descriptor of the file, which would drop SQLite's POSIX locks in that process. 's' reports a
    // SQLite failure and 'n' a claim that did not succeed.
    if (sqlite3_open(db().c_str(), &h) != SQLITE_OK ||
        sqlite3_exec(h, "CREATE TABLE t (x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      p.say('s');
      return;
    }
    const bool claimed =
        claim_data_folder(folder_) == DataClaim::claimed && claim_data_folder(folder_) == DataClaim::claimed;
    p.say(claimed ? 'r' : 'n');
    // The commit waits for 'c' from the parent, so the parent's checks run while the transaction
    // is still open.
    if (p.hear() != 'c') return;
    p.say(sqlite3_exec(h, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK ? 'd' : 's');
  });
  // 'r' means both claims succeeded while the transaction was open.
  ASSERT_EQ(other.hear(), 'r');
  // Its write lock outlived its claims.
  EXPECT_EQ(sqlite_run(db(), "BEGIN IMMEDIATE; INSERT INTO t VALUES (2); COMMIT;"), SQLITE_BUSY);
  EXPECT_TRUE(data_folder_held_elsewhere(folder_));
  // Tells the child to commit. 'd' confirms the commit went through and the child's write lock is
  // gone, while its claim stays.
  other.say('c');
  ASSERT_EQ(other.hear(), 'd');
  // SQLite's transactions go on beside another program's claim.
  EXPECT_EQ(sqlite_run(db(), "BEGIN IMMEDIATE; INSERT INTO t VALUES (2); COMMIT;"), SQLITE_OK);
}

// What another process sees of this process's POSIX locks on SQLite's lock
// bytes: 'w' while one of them (SQLite's) is there, 'u' when none is.
char sqlite_locks_seen_from_another_process(const fs::path& file) {
  const pid_t self = ::getpid();
  const int code = in_other_program([&] {
    // The child holds no locks of its own and asks with F_GETLK whether a write lock on SQLite's
    // range could be taken. The kernel answers F_UNLCK, or it describes one conflicting lock, with
    // its owner's pid for a POSIX lock. The codes are: 0 for a lock held by this test process, 1
    // for none, 2 when the file cannot be opened or queried, 3 for any other owner. Codes other
    // than 0 and 1 map to '?'.
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x40000000;
    fl.l_len = 0x200;
    if (fd < 0 || ::fcntl(fd, F_GETLK, &fl) != 0) return 2;
    if (fl.l_type == F_UNLCK) return 1;
    return fl.l_pid == self ? 0 : 3;
  });
  return code == 0 ? 'w' : code == 1 ? 'u' : '?';
}

// One other name for the folder in use: `name` names the gtest case, and `name_of` builds that
// name.
struct OtherNameCase {
  std::string name;
  // `folder` under the name to check, made in `root`; `mount` keeps a mount there.
  std::function<fs::path(const fs::path& root, const fs::path& folder,
                         std::optional<kerbelle::testing::ScopedMount>& mount)>
      name_of;
};

// gtest prints a parameter with PrintTo when a case fails; without it, the struct would be shown
// as raw bytes.
void PrintTo(const OtherNameCase& c, std::ostream* os) { *os << c.name; }

class FolderInUse : public DataFolderClaimTest, public ::testing::WithParamInterface<OtherNameCase> {};

// SQLite locks with POSIX locks of the process, which closing any descriptor
// of the file drops while the database stays open: what "Utiliser" and
// "Écraser" check of the folder in use, under any of its names, opens none,
// and the folder is told as the one in use.
TEST_P(FolderInUse, UnderAnyNameIsToldAsSuchAndKeepsSqlitesLocks) {
  // Declared in the test body so that whatever name_of stores in it lives until the test ends.
  std::optional<kerbelle::testing::ScopedMount> mount;
  const fs::path other = GetParam().name_of(root_, folder_, mount);
  // A bind mount needs privileges the machine may not grant; the test is then skipped rather than
  // failed.
  if (mount && !mount->ok()) GTEST_SKIP() << "a bind mount is not permitted here: " << mount->error();
  write(folder_ / "pictures" / "a.png", "picture");
  fs::remove(db());
  // The claim is made first. SQLite then opens the new database and holds a write transaction.
  // From here on, any descriptor of data.sqlite that a command opens and closes in this process
  // would drop SQLite's locks. The lock checks below would then read 'u' instead of 'w'.
  ASSERT_EQ(claim_data_folder(folder_), DataClaim::claimed);
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db().c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(h, "CREATE TABLE t (x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite_locks_seen_from_another_process(db()), 'w');

  try {
    // "Utiliser" on any name of the folder in use must be refused with the same-folder text.
    check_data_folder_command(other);
    ADD_FAILURE() << "\"Utiliser\" went ahead on the folder in use";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), same_data_folder_for_switch_text());
  }
  EXPECT_EQ(sqlite_locks_seen_from_another_process(db()), 'w') << "after \"Utiliser\"";
  // The checks themselves, each on its own.
  EXPECT_NO_THROW(check_target_items(other, TargetUse::use));
  EXPECT_NO_THROW(check_target_items(other, TargetUse::replace));
  // The claim is this process's own, so the folder is in use here but not held elsewhere. Claiming
  // it again under the other name still answers claimed.
  EXPECT_FALSE(data_folder_held_elsewhere(other));
  EXPECT_TRUE(data_folder_in_use_here(other));
  EXPECT_EQ(claim_data_folder(other), DataClaim::claimed);
  EXPECT_EQ(sqlite_locks_seen_from_another_process(db()), 'w') << "after the checks";

  const fs::path config = root_ / "config";
  fs::create_directories(config);
  try {
    // "Écraser" from the folder onto itself, under its other name, must stop with its own text.
    move_data(folder_.string(), other.string(), config);
    ADD_FAILURE() << "\"Écraser\" went ahead on the folder in use";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Le dossier choisi est déjà le dossier des données : rien n'a été déplacé.");
  }
  EXPECT_EQ(sqlite_locks_seen_from_another_process(db()), 'w') << "after \"Écraser\"";
  // Another connection still waits for the first one's transaction.
  EXPECT_EQ(sqlite_run(db(), "BEGIN IMMEDIATE; INSERT INTO t VALUES (2); COMMIT;"), SQLITE_BUSY);
  // Committing and closing release SQLite's locks, so another process then sees none and the check
  // reads 'u'.
  EXPECT_EQ(sqlite3_exec(h, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
  EXPECT_EQ(sqlite_locks_seen_from_another_process(db()), 'u');
}

INSTANTIATE_TEST_SUITE_P(
    Names, FolderInUse,
    ::testing::Values(OtherNameCase{"ItsOwnPath",
                                    [](const fs::path&, const fs::path& folder,
                                       std::optional<kerbelle::testing::ScopedMount>&) { return folder; }},
                      OtherNameCase{"ALinkToIt",
                                    [](const fs::path& root, const fs::path& folder,
                                       std::optional<kerbelle::testing::ScopedMount>&) {
                                      fs::create_directory_symlink(folder, root / "raccourci");
                                      return root / "raccourci";
                                    }},
                      OtherNameCase{"ABindMountOfIt",
                                    [](const fs::path& root, const fs::path& folder,
                                       std::optional<kerbelle::testing::ScopedMount>& mount) {
                                      fs::create_directories(root / "vue");
                                      // MS_BIND makes `vue` a second path to the same directory;
                                      // mount.ok() tells whether the mount succeeded.
                                      mount.emplace(root / "vue", folder.c_str(), nullptr, MS_BIND);
                                      return root / "vue";
                                    }}),
    [](const ::testing::TestParamInfo<OtherNameCase>& info) { return info.param.name; });

// What the teacher is told of a target that cannot serve, in French, the
// system's own words only after "Détail technique : ".
struct ToldCase {
  std::string name;
  // Makes the case in `root` beside `folder` (the folder's data and settings
  // there already) and gives what the command answers: "" when it goes ahead.
  std::function<std::string(const fs::path& root, const fs::path& folder,
                            std::optional<kerbelle::testing::ScopedMount>& mount)>
      answer;
  std::string told;  // {root} and {folder} stand for the paths
  // Cases that must make a device file are skipped when not running as the superuser.
  bool needs_root = false;
};

void PrintTo(const ToldCase& c, std::ostream* os) { *os << c.name; }

class ToldTargets : public DataFolderClaimTest, public ::testing::WithParamInterface<ToldCase> {};

// Gives the command's answer: "" when it returns, or the what() text of any std::exception it
// throws. Exceptions of other types pass through.
std::string answer_of(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Runs the "Utiliser" check on `folder`.
std::string use(const fs::path& folder) {
  return answer_of([&] { check_data_folder_command(folder); });
}

// Runs "Écraser": a folder `actuel` with its own data.sqlite is made in `root` and moved onto
// `target`, with `root`/config as the configuration folder. The answer is what move_data reports.
std::string replace(const fs::path& root, const fs::path& target) {
  write(root / "actuel" / "data.sqlite", "this program's data");
  fs::create_directories(root / "config");
  return answer_of([&] { move_data((root / "actuel").string(), target.string(), root / "config"); });
}

TEST_P(ToldTargets, InFrenchWithTheSystemsWordsAfterwards) {
  // Checked before the case runs, so nothing is made for a case that is skipped.
  if (GetParam().needs_root && ::geteuid() != 0) GTEST_SKIP() << "making a device needs root";
  std::optional<kerbelle::testing::ScopedMount> mount;
  const std::string told = GetParam().answer(root_, folder_, mount);
  // The case has already run by now; a mount that could not be made gives a skip, not a failure.
  if (mount && !mount->ok()) GTEST_SKIP() << "a mount is not permitted here: " << mount->error();
  std::string expected = GetParam().told;
  // Each placeholder is replaced wherever it occurs. For example, "« {folder}/data.sqlite »"
  // becomes "« " followed by root_/Mes données/data.sqlite and " »", with the accented name as it
  // is. string_view gives the length of the const char* name.
  for (const auto& [name, path] : {std::pair{"{root}", root_}, std::pair{"{folder}", folder_}}) {
    for (std::string::size_type at; (at = expected.find(name)) != std::string::npos;)
      expected.replace(at, std::string_view(name).size(), path.string());
  }
  EXPECT_EQ(told, expected);
  // When the text quotes a system error, the French explanation ending in ". Détail technique : "
  // must come before it, so the system's own words only follow. Texts without "(os error" are not
  // checked this way.
  const auto technical = told.find("(os error");
  if (technical != std::string::npos) {
    EXPECT_LT(told.find(". Détail technique : "), technical);
  }
}

// The shared tail of the link cases, appended after "« " and the link's path.
const std::string kLinkTold =
    " » est un lien symbolique, et Kerbelle ne garde pas ses données au bout d'un lien : Kerbelle continue "
    "avec le dossier actuel. Mettez à la place de ce lien le fichier ou le dossier vers lequel il mène, puis "
    "choisissez de nouveau ce dossier.";

// A file that is not what the program keeps under its name, in place of an
// item that `folder` holds.
std::string use_with(const fs::path& folder, const char* item,
                     const std::function<void(const fs::path&)>& make) {
  // The item is removed whatever its kind. `make` then puts another kind of file under the same
  // name, and the "Utiliser" check runs on the folder.
  fs::remove_all(folder / item);
  make(folder / item);
  return use(folder);
}

// On failure, ASSERT_ in a void helper returns only from the helper; the failure is still recorded
// for the test.
void make_pipe(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }

// Binding an AF_UNIX socket to a path creates a socket file there, and the file stays after the
// socket is closed. The length check leaves at least one zero byte at the end of the zeroed
// sun_path, so the path stays terminated.
void make_socket(const fs::path& p) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(p.string().size(), sizeof address.sun_path);
  std::copy_n(p.c_str(), p.string().size(), address.sun_path);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Text shared by every wrong-kind case; kFileTold puts the regular-file wording around it.
const std::string kKindTold =
    " de ce nom : Kerbelle continue avec le dossier actuel. Retirez-le de ce dossier ou mettez à sa place ";
const std::string kFileTold =
    "ses données que dans un fichier ordinaire" + kKindTold +
    "le fichier de Kerbelle qui porte ce nom, puis choisissez de nouveau ce dossier.";

INSTANTIATE_TEST_SUITE_P(Cases, ToldTargets,
                         ::testing::Values(
                             ToldCase{"DatabaseANamedPipeOnUse",
                                      [](const fs::path&, const fs::path& folder, auto&) {
                                        return use_with(folder, "data.sqlite", make_pipe);
                                      },
                                      "« {folder}/data.sqlite » n'est pas un fichier ordinaire mais un "
                                      "fichier spécial du système, et "
                                      "Kerbelle ne garde " +
                                          kFileTold +
                                          " Détail technique : named pipe (FIFO) : {folder}/data.sqlite"},
                             ToldCase{"DatabaseAFolderOnUse",
                                      [](const fs::path&, const fs::path& folder, auto&) {
                                        return use_with(folder, "data.sqlite",
                                                        [](const fs::path& p) { fs::create_directory(p); });
                                      },
                                      "« {folder}/data.sqlite » n'est pas un fichier ordinaire mais un "
                                      "dossier, et Kerbelle ne garde " +
                                          kFileTold},
                             ToldCase{"SettingsASocketOnUse",
                                      [](const fs::path&, const fs::path& folder, auto&) {
                                        return use_with(folder, "settings.json", make_socket);
                                      },
                                      "« {folder}/settings.json » n'est pas un fichier ordinaire mais un "
                                      "fichier spécial du système, et "
                                      "Kerbelle ne garde " +
                                          kFileTold + " Détail technique : socket : {folder}/settings.json"},
                             ToldCase{"SettingsAFolderOnUse",
                                      [](const fs::path&, const fs::path& folder, auto&) {
                                        return use_with(folder, "settings.json",
                                                        [](const fs::path& p) { fs::create_directory(p); });
                                      },
                                      "« {folder}/settings.json » n'est pas un fichier ordinaire mais un "
                                      "dossier, et Kerbelle ne "
                                      "garde " +
                                          kFileTold},
                             // A side file SQLite would read the log from.
                             ToldCase{"JournalADeviceOnUse",
                                      [](const fs::path&, const fs::path& folder, auto&) {
                                        return use_with(folder, "data.sqlite-wal", [](const fs::path& p) {
                                          // Making a character device with mknod needs the
                                          // superuser, hence this case's needs_root.
                                          ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
                                        });
                                      },
                                      "« {folder}/data.sqlite-wal » n'est pas un fichier ordinaire mais un "
                                      "fichier spécial du "
                                      "système, et Kerbelle ne garde " +
                                          kFileTold +
                                          " Détail technique : character device : {folder}/data.sqlite-wal",
                                      true},
                             ToldCase{"PicturesAFileOnUse",
                                      [](const fs::path&, const fs::path& folder, auto&) {
                                        return use_with(folder, "pictures",
                                                        [](const fs::path& p) { write(p, "not a folder"); });
                                      },
                                      "« {folder}/pictures » n'est pas un dossier mais un fichier, et "
                                      "Kerbelle ne garde les photos "
                                      "que dans un dossier" +
                                          kKindTold +
                                          "le dossier des photos de Kerbelle qui porte ce nom, puis "
                                          "choisissez de nouveau "
                                          "ce dossier."},
                             ToldCase{"PicturesANamedPipeOnUse",
                                      [](const fs::path&, const fs::path& folder, auto&) {
                                        return use_with(folder, "pictures", make_pipe);
                                      },
                                      "« {folder}/pictures » n'est pas un dossier mais un fichier spécial du "
                                      "système, et Kerbelle ne "
                                      "garde les photos que dans un dossier" +
                                          kKindTold +
                                          "le dossier des photos de Kerbelle qui porte ce nom, puis "
                                          "choisissez de nouveau ce dossier. "
                                          "Détail technique : named pipe (FIFO) : {folder}/pictures"},
                             // What "Écraser" removes may be of any kind.
                             ToldCase{"ItemsOfOtherKindsOnReplace",
                                      [](const fs::path&, const fs::path& folder, auto&) {
                                        // Both items of the target are replaced with other kinds
                                        // of file. "Écraser" removes them whatever they are and
                                        // goes ahead, answering "".
                                        fs::remove(folder / "data.sqlite");
                                        make_pipe(folder / "data.sqlite");
                                        write(folder / "pictures", "not a folder");
                                        // `folder`'s parent is root_, so the source folder
                                        // `actuel` is made beside it.
                                        return replace(folder.parent_path(), folder);
                                      },
                                      ""},
                             ToldCase{"PicturesLinkedToAFolderOnUse",
                                      [](const fs::path& root, const fs::path& folder, auto&) {
                                        fs::create_directories(root / "ailleurs");
                                        // A link in place of a folder the program keeps:
                                        // "Utiliser" names the link and refuses it. The next two
                                        // cases show the same answer for a link to a file and a
                                        // link to nothing.
                                        fs::create_directory_symlink(root / "ailleurs", folder / "pictures");
                                        return use(folder);
                                      },
                                      "« {folder}/pictures" + kLinkTold},
                             ToldCase{"DatabaseLinkedToAFileOnUse",
                                      [](const fs::path& root, const fs::path& folder, auto&) {
                                        fs::rename(folder / "data.sqlite", root / "base.sqlite");
                                        fs::create_symlink(root / "base.sqlite", folder / "data.sqlite");
                                        return use(folder);
                                      },
                                      "« {folder}/data.sqlite" + kLinkTold},
                             ToldCase{"SettingsLinkedToNothingOnUse",
                                      [](const fs::path& root, const fs::path& folder, auto&) {
                                        fs::remove(folder / "settings.json");
                                        fs::create_symlink(root / "nulle part", folder / "settings.json");
                                        return use(folder);
                                      },
                                      "« {folder}/settings.json" + kLinkTold},
                             // Removed, never followed.
                             ToldCase{"PicturesLinkedToAFolderOnReplace",
                                      [](const fs::path& root, const fs::path& folder, auto&) {
                                        // The link leads to a folder holding a.png. After
                                        // "Écraser" the picture must still read "kept"; otherwise
                                        // " (followed)" is appended and the answer no longer
                                        // matches "".
                                        write(root / "ailleurs" / "a.png", "kept");
                                        fs::create_directory_symlink(root / "ailleurs", folder / "pictures");
                                        const std::string told = replace(root, folder);
                                        return told + (read(root / "ailleurs" / "a.png") == "kept"
                                                           ? ""
                                                           : " (followed)");
                                      },
                                      ""},
                             ToldCase{"LinksInALoopOnUse",
                                      [](const fs::path& root, const fs::path&, auto&) {
                                        // A link named boucle points at itself, so opening
                                        // anything through it fails with the system's loop error.
                                        fs::create_directory_symlink(root / "boucle", root / "boucle");
                                        return use(root / "boucle");
                                      },
                                      "Le fichier « {root}/boucle/data.sqlite » ne peut pas être utilisé : "
                                      "des liens symboliques y "
                                      "mènent en boucle. Kerbelle continue avec le dossier actuel. Détail "
                                      "technique : Too many levels "
                                      "of symbolic links (os error 40) : {root}/boucle/data.sqlite"},
                             ToldCase{"ReadOnlyDiskOnUse",
                                      [](const fs::path&, const fs::path& folder, auto& mount) {
                                        // read_only_view gives a read-only mount of the folder.
                                        // When the mount cannot be made, the case answers "" and
                                        // the test skips it.
                                        mount.emplace(kerbelle::testing::ScopedMount::read_only_view(folder));
                                        return mount->ok() ? use(folder) : "";
                                      },
                                      "Le fichier « {folder}/data.sqlite » ne peut pas être utilisé : le "
                                      "disque est en lecture seule. "
                                      "Kerbelle continue avec le dossier actuel. Détail technique : "
                                      "Read-only file system (os error "
                                      "30) : {folder}/data.sqlite"},
                             ToldCase{"MissingFolderOnReplace",
                                      [](const fs::path& root, const fs::path&, auto&) {
                                        return replace(root, root / "absent");
                                      },
                                      "Le dossier « {root}/absent » ne peut pas être utilisé : ce chemin "
                                      "n'existe pas (le disque où il "
                                      "se trouve est peut-être débranché). Rien n'a été déplacé. Détail "
                                      "technique : No such file or "
                                      "directory (os error 2) : {root}/absent"},
                             ToldCase{"FileInTheFoldersPlaceOnReplace",
                                      [](const fs::path& root, const fs::path& folder, auto&) {
                                        // The target is a file, so a path below it meets "Not a
                                        // directory".
                                        return replace(root, folder / "settings.json");
                                      },
                                      "Le dossier « {folder}/settings.json » ne peut pas être utilisé : un "
                                      "fichier se trouve là où un "
                                      "dossier est attendu. Rien n'a été déplacé. Détail technique : Not a "
                                      "directory (os error 20) : "
                                      "{folder}/settings.json"}),
                         [](const ::testing::TestParamInfo<ToldCase>& info) { return info.param.name; });

struct UnopenedCase {
  std::string name;
  std::function<fs::path(const fs::path& root)> folder;  // made in `root`, the folder to claim
};

void PrintTo(const UnopenedCase& c, std::ostream* os) { *os << c.name; }

class DataFolderWithoutDatabase : public DataFolderClaimTest {};

// Without a database, the claim creates an empty data.sqlite and keeps it claimed: a forked
// program sees the folder held. SQLite then accepts the empty file as a new database.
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
                                     // A folder stands where the database belongs.
                                     fs::create_directories(r / "dossier" / "data.sqlite");
                                     return r / "dossier";
                                   }}),
    [](const ::testing::TestParamInfo<UnopenedCase>& info) { return info.param.name; });

// On a read-only mount of the folder, the claim answers unopened and the database's bytes stay the
// same. `view` keeps the mount for the whole test.
TEST_F(DataFolderClaimTest, ADatabaseOnAReadOnlyDiskIsLeftToSqlite) {
  const auto view = kerbelle::testing::ScopedMount::read_only_view(folder_);
  if (!view.ok()) GTEST_SKIP() << view.error();
  EXPECT_EQ(claim_data_folder(folder_), DataClaim::unopened);
  EXPECT_EQ(read(db()), "the first program's data");
}

// A file system that gives no lock, as some network shares: the system call
// refused with each of their answers, below the program.
constexpr int kNoSeccomp = 102;

// Installs a seccomp filter in the calling process. Under it, fcntl with F_OFD_SETLK or
// F_OFD_GETLK fails with `err`, and every other call goes through, including fcntl with other
// commands. The filter cannot be removed, so this is only called inside in_other_program's child.
// If installing it fails, that child ends with kNoSeccomp.
void refuse_ofd_locks(int err) {
#if defined(__x86_64__)
  constexpr __u32 arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr __u32 arch = AUDIT_ARCH_AARCH64;
#endif
  // The filter reads seccomp_data step by step. A call made under another architecture is allowed,
  // since its call numbers would mean other calls. Next, the call number is compared with fcntl's.
  // Then the command is loaded: the second argument, at args plus one 64-bit slot. Each jump's two
  // numbers count the instructions skipped when equal and when not: F_OFD_SETLK skips two to the
  // refusal, F_OFD_GETLK skips one.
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
  // The program's length is its number of instructions, which must fit an unsigned short.
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // PR_SET_NO_NEW_PRIVS comes first: without it, a process lacking CAP_SYS_ADMIN may not install a
  // filter.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    ::_exit(kNoSeccomp);
  }
}

class LocklessFileSystems : public DataFolderClaimTest, public ::testing::WithParamInterface<int> {};

// Open-file-description locks are refused with each error a file system may give. The claim must
// answer unlockable, report no holder and leave no descriptor open on the database; codes 1 to 3
// tell which of these failed. A child that could not install the filter exits with kNoSeccomp, and
// the test is then skipped.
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
  // The database's bytes are unchanged after the unlockable start.
  EXPECT_EQ(read(db()), "the first program's data");
}

// Each errno value gets a readable case name.
INSTANTIATE_TEST_SUITE_P(Errors, LocklessFileSystems, ::testing::Values(EINVAL, ENOLCK, EOPNOTSUPP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == EINVAL   ? "EINVAL"
                                              : info.param == ENOLCK ? "ENOLCK"
                                                                     : "EOPNOTSUPP");
                         });

// The held folder is the target of a move, and move_data must refuse with the move text. The
// target's data and settings, the source's data and the config folder are checked afterwards. Once
// the holder is killed, the same move goes ahead and the target gets the source's data.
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
  // An empty config folder shows that no move record was written.
  EXPECT_TRUE(fs::is_empty(config));

  holder.kill();
  move_data(src.string(), folder_.string(), config);
  EXPECT_EQ(read(db()), "this program's data");
}

// Commands are called through RouterTest's call(), by name with JSON arguments, and each Outcome
// carries ok and a value text. Both folders hold an empty data.sqlite.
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
  // Through the command, a successful claim answers the DataClaim's name as text. A refusal comes
  // back as not ok, with the same text claim_data_folder throws.
  const Outcome mine = call("claim_data_folder", Json{{"path", (root_ / "mine").string()}});
  EXPECT_TRUE(mine.ok);
  EXPECT_EQ(mine.value, "claimed");
  const Outcome taken = call("claim_data_folder", Json{{"path", (root_ / "theirs").string()}});
  EXPECT_FALSE(taken.ok);
  EXPECT_EQ(taken.value, data_folder_in_use_at_start_text());
  // A missing folder is no error for the command; its value is "unopened".
  EXPECT_EQ(call("claim_data_folder", Json{{"path", (root_ / "absent").string()}}).value, "unopened");

  // The folder in use is no other folder to use, under any name.
  const Outcome same = call("check_data_folder", Json{{"path", (root_ / "mine" / ".").string()}});
  EXPECT_FALSE(same.ok);
  EXPECT_EQ(same.value, same_data_folder_for_switch_text());
  write(root_ / "free" / "data.sqlite", "");
  EXPECT_TRUE(call("check_data_folder", Json{{"path", (root_ / "free").string()}}).ok);
  // The child holds `theirs`, so the switch check answers with the in-use text.
  const Outcome checked = call("check_data_folder", Json{{"path", (root_ / "theirs").string()}});
  EXPECT_FALSE(checked.ok);
  EXPECT_EQ(checked.value, data_folder_in_use_for_switch_text());
  // Without `path`, the router itself refuses, with its argument error text.
  const Outcome unnamed = call("check_data_folder", Json::object());
  EXPECT_FALSE(unnamed.ok);
  EXPECT_EQ(
      unnamed.value,
      "invalid args `path` for command `check_data_folder`: command check_data_folder missing required key "
      "path");
}

}  // namespace
}  // namespace kerbelle::app

namespace kerbelle::app {
namespace {

// A process that can only read data.sqlite, locking it as a reader may: an
// open-file-description or a POSIX read lock, on the claim's byte or on the
// whole file (both claim bytes).
struct ReaderCase {
  std::string name;
  int command;  // F_OFD_SETLK or F_SETLK
  bool whole;   // every byte, not only the claim's
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class Reader : public OtherProgram {
 public:
  // The child opens data.sqlite read-only, which allows only read locks, and takes one with the
  // case's command. The lock covers kDataClaimByte alone (length 1), or starts at byte 0 with
  // length 0, which reaches to the end of the file and beyond. 'r' reports the lock taken, and the
  // child keeps it until killed.
  Reader(const fs::path& file, const ReaderCase& c)
      : OtherProgram([file, c](OtherProgram& p) {
          const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
          struct flock fl {};
          fl.l_type = F_RDLCK;
          fl.l_whence = SEEK_SET;
          fl.l_start = c.whole ? 0 : kDataClaimByte;
          fl.l_len = c.whole ? 0 : 1;
          p.say(fd >= 0 && ::fcntl(fd, c.command, &fl) == 0 ? 'r' : 'n');
        }),
        locked_(hear() == 'r') {}
  bool locked() const { return locked_; }

 private:
  bool locked_;
};

class ReadersLocks : public DataFolderClaimTest, public ::testing::WithParamInterface<ReaderCase> {};

// 0 when another program is refused the folder, 1 when it claims it.
int other_claim(const fs::path& folder) {
  return in_other_program([&] {
    try {
      claim_data_folder(folder);
    } catch (const DataFolderInUse& e) {
      return std::string(e.what()) == data_folder_in_use_at_start_text() ? 0 : 2;
    }
    return 1;
  });
}

// A reader's lock on the claim's byte alone does not count as a holder. A program that claims
// despite it still keeps a second program out, also after the reader is gone. With read locks on
// the whole file, the claim here is refused with the readers' text and leaves no descriptor open.
TEST_P(ReadersLocks, DoNotHoldTheFolderAndTheClaimStillKeepsASecondProgramOff) {
  Reader reader(db(), GetParam());
  ASSERT_TRUE(reader.locked());
  if (GetParam().whole) {
    // Nothing tells a program's claim hidden under the reader's locks from
    // none: refused, so that two programs never go on together.
    try {
      claim_data_folder(folder_);
      ADD_FAILURE() << "claimed under read locks on both bytes";
    } catch (const DataFolderInUse& e) {
      EXPECT_EQ(e.what(), data_folder_locked_by_readers_text());
    }
    EXPECT_FALSE(data_folder_held_elsewhere(folder_));
    EXPECT_EQ(descriptors_on(db()), 0);
    return;
  }
  // The reader alone does not make the folder held.
  EXPECT_FALSE(data_folder_held_elsewhere(folder_));
  Holder first(folder_);
  ASSERT_TRUE(first.claimed());
  EXPECT_TRUE(data_folder_held_elsewhere(folder_));
  EXPECT_EQ(other_claim(folder_), 0);
  // The reader gone, the first byte is free again, but the first program still holds the folder.
  reader.kill();
  EXPECT_TRUE(data_folder_held_elsewhere(folder_));
  EXPECT_EQ(other_claim(folder_), 0);
  first.kill();
  EXPECT_FALSE(data_folder_held_elsewhere(folder_));
  EXPECT_EQ(claim_data_folder(folder_), DataClaim::claimed);
  EXPECT_EQ(read(db()), "the first program's data");
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadersLocks,
                         ::testing::Values(ReaderCase{"OpenFileDescriptionOnTheClaimsByte", F_OFD_SETLK,
                                                      false},
                                           ReaderCase{"PosixOnTheClaimsByte", F_SETLK, false},
                                           ReaderCase{"OpenFileDescriptionOnTheWholeFile", F_OFD_SETLK, true},
                                           ReaderCase{"PosixOnTheWholeFile", F_SETLK, true}),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

// With a umask of 0, nothing is masked from the mode a new file is created with. The database the
// claim makes must still be 0600, readable and writable by its owner alone, with no special bits.
// The umask is restored at once so later tests are not affected.
TEST_F(DataFolderWithoutDatabase, TheDatabaseIsMadePrivateWhateverTheUmask) {
  fs::remove(db());
  const mode_t old = ::umask(0);
  const DataClaim claim = claim_data_folder(folder_);
  ::umask(old);
  ASSERT_EQ(claim, DataClaim::claimed);
  struct stat st {};
  ASSERT_EQ(::stat(db().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600U);
}

// Two teachers' accounts and the group folder they share, as root makes them.
constexpr uid_t kAnne = 64101, kBruno = 64102;
// The group both accounts share. Running as root, setuid and setgid take these ids as plain
// numbers, whether or not such accounts exist.
constexpr gid_t kTeachers = 64100;

// The groups and the group id are set before the user id, because once the process no longer runs
// as root it may not change them. Any failure ends the child with 100 rather than running the body
// with the wrong rights. Only called in forked children.
void become(uid_t uid) {
  const gid_t groups[] = {kTeachers};
  if (::setgroups(1, groups) != 0 || ::setgid(kTeachers) != 0 || ::setuid(uid) != 0) ::_exit(100);
}

// What `body` answers, run as `uid`: its text, or "thrown <type>: <text>".
std::string as_account(uid_t uid, const std::function<std::string()>& body) {
  int p[2];
  if (::pipe(p) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    release_data_folder_claims();
    become(uid);
    std::string text;
    try {
      text = body();
    } catch (const DataFolderNotThisAccounts& e) {
      text = std::string("thrown not this account's: ") + e.what();
    } catch (const DataFolderInUse& e) {
      text = std::string("thrown in use: ") + e.what();
    } catch (const std::exception& e) {
      text = std::string("thrown: ") + e.what();
    }
    (void)!::write(p[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string text;
  char buf[512];
  // The parent closed its write end above, so read returns 0 once the child exits and ends the
  // loop. If the parent still held a write end, the loop would never see end of file.
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  ::waitpid(pid, nullptr, 0);
  return text;
}

// Every entry of the folder with its owner, mode and bytes.
std::map<fs::path, std::string> snapshot(const fs::path& folder) {
  std::map<fs::path, std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    found[e.path()] = std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) +
                      (S_ISDIR(st.st_mode) ? "" : " " + read(e.path()));
  }
  return found;
}

// overwrite is "Écraser" through move_data, use is "Utiliser" through check_data_folder_command,
// and start is the claim made at start.
enum class Act { overwrite, use, start };

struct GroupFolderCase {
  std::string name;
  mode_t mode;         // of bruno's files
  bool bruno_running;  // his program holds the folder
  Act act;             // what anne does with it
  std::string answer;  // what she is told, "" when it goes ahead
};

void PrintTo(const GroupFolderCase& c, std::ostream* os) { *os << c.name; }

class GroupFolder : public DataFolderClaimTest, public ::testing::WithParamInterface<GroupFolderCase> {
 protected:
  // Skipped before the base SetUp, so a non-root run makes no temporary folder. root_ is opened to
  // 0755 because mkdtemp creates it as 0700 and the other accounts must pass through it. The group
  // folder belongs to the shared group with group write and the setgid bit, so entries made in it
  // take that group.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "two teachers' accounts beside each other need root";
    DataFolderClaimTest::SetUp();
    fs::permissions(root_, fs::perms(0755));
    shared_ = root_ / "partage";
    fs::create_directories(shared_);
    ASSERT_EQ(::chown(shared_.c_str(), 0, kTeachers), 0);
    ASSERT_EQ(::chmod(shared_.c_str(), 02775), 0);
    // Bruno's data folder is the group folder; anne's own folders are hers alone.
    const mode_t mode = GetParam().mode;
    write(shared_ / "data.sqlite", "bruno's records");
    write(shared_ / "settings.json", R"({"schoolName": "Les Roses"})");
    write(shared_ / "pictures" / "a.png", "bruno's picture");
    for (const char* name : {"data.sqlite", "settings.json", "pictures", "pictures/a.png"}) {
      const fs::path p = shared_ / name;
      ASSERT_EQ(::chown(p.c_str(), kBruno, kTeachers), 0);
      // Directories get the execute bit matching each read or write bit granted; 0600 gives 0700
      // and 0660 gives 0770. Files keep the mode as given.
      ASSERT_EQ(
          ::chmod(p.c_str(),
                  fs::is_directory(p) ? mode | ((mode & 0600) ? 0100 : 0) | ((mode & 060) ? 010 : 0) : mode),
          0);
    }
    // anne_'s data and config folders and files are owned by kAnne, so the act starts from folders
    // that are her own.
    anne_ = root_ / "anne";
    write(anne_ / "data" / "data.sqlite", "anne's records");
    write(anne_ / "data" / "settings.json", "{}");
    fs::create_directories(anne_ / "config");
    for (const auto& p : {anne_, anne_ / "data", anne_ / "data" / "data.sqlite",
                          anne_ / "data" / "settings.json", anne_ / "config"})
      ASSERT_EQ(::chown(p.c_str(), kAnne, kTeachers), 0);
  }

  fs::path shared_, anne_;
};

// When the case says so, a child running as kBruno claims the group folder and stays alive. The
// act then runs as kAnne in another child. Its answer, with {db} replaced by the database's path,
// must equal the case's. A refusal must leave the group folder's owners, modes and bytes
// unchanged. It must also leave kAnne's own data unchanged and write no move record.
TEST_P(GroupFolder, AnotherAccountsDataAreNeverRemovedNorRewritten) {
  const GroupFolderCase& c = GetParam();
  std::optional<OtherProgram> bruno;
  if (c.bruno_running) {
    bruno.emplace([this](OtherProgram& p) {
      become(kBruno);
      p.say(claim_data_folder(shared_) == DataClaim::claimed ? 'c' : 'n');
    });
    ASSERT_EQ(bruno->hear(), 'c');
  }
  const auto before = snapshot(shared_);
  const fs::path data = anne_ / "data", config = anne_ / "config";
  const std::string told = as_account(kAnne, [&]() -> std::string {
    switch (c.act) {
      case Act::overwrite:
        move_data(data.string(), shared_.string(), config);
        break;
      case Act::use:
        check_data_folder_command(shared_);
        break;
      case Act::start:
        claim_data_folder(shared_);
        break;
    }
    return "";
  });
  std::string answer = c.answer;
  // 4 is the length of "{db}".
  for (std::string::size_type at; (at = answer.find("{db}")) != std::string::npos;)
    answer.replace(at, 4, (shared_ / "data.sqlite").string());
  EXPECT_EQ(told, answer);
  // For a case that goes ahead, nothing is checked about the folders afterwards.
  if (answer.empty()) return;
  EXPECT_EQ(snapshot(shared_), before);
  EXPECT_EQ(read(data / "data.sqlite"), "anne's records");
  EXPECT_FALSE(fs::exists(move_record_path(config)));
}

const std::string kOthersOnReplace =
    "thrown not this account's: Le fichier « {db} » appartient à un autre compte de cet ordinateur : rien "
    "n'a "
    "été déplacé ni effacé. Seul ce compte peut remplacer ses données.";
const std::string kOthersOnUse =
    "thrown not this account's: Le fichier « {db} » appartient à un autre compte de cet ordinateur : "
    "Kerbelle "
    "continue avec le dossier actuel.";
const std::string kOthersAtStart =
    "thrown not this account's: Il appartient à un autre compte de cet ordinateur, qui ne permet pas à "
    "celui-ci d'y écrire : ouvrez Kerbelle depuis le compte à qui sont ces données.";

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupFolder,
    ::testing::Values(GroupFolderCase{"PrivateFilesOverwriteWhileHeld", 0600, true, Act::overwrite,
                                      kOthersOnReplace},
                      GroupFolderCase{"PrivateFilesUseWhileHeld", 0600, true, Act::use, kOthersOnUse},
                      GroupFolderCase{"PrivateFilesStartWhileHeld", 0600, true, Act::start, kOthersAtStart},
                      GroupFolderCase{"PrivateFilesOverwrite", 0600, false, Act::overwrite, kOthersOnReplace},
                      GroupFolderCase{"PrivateFilesUse", 0600, false, Act::use, kOthersOnUse},
                      GroupFolderCase{"PrivateFilesStart", 0600, false, Act::start, kOthersAtStart},
                      // Files the group may write are still his: only his account may remove them.
                      GroupFolderCase{"GroupFilesOverwrite", 0660, false, Act::overwrite, kOthersOnReplace},
                      GroupFolderCase{"GroupFilesUseWhileHeld", 0660, true, Act::use,
                                      "thrown in use: " + data_folder_in_use_for_switch_text()},
                      GroupFolderCase{"GroupFilesUse", 0660, false, Act::use, ""}),
    [](const ::testing::TestParamInfo<GroupFolderCase>& info) { return info.param.name; });

// Her own items that this account may not write: told as such, and left as they are.
TEST_F(DataFolderClaimTest, ItemsOfThisAccountThatItMayNotWriteAreRefusedByName) {
  // Runs as root so that the process can become kAnne, an account that file modes bind. First the
  // database is made read-only even for its owner, and "Utiliser" refuses it by name. With the
  // database writable again, the pictures subfolder loses its write bit, so none of its entries
  // could be removed. The replace check then refuses, names that folder, and the picture remains.
  if (::geteuid() != 0) GTEST_SKIP() << "an account that file modes bind (not root) needs root to make it";
  fs::permissions(root_, fs::perms(0755));
  const fs::path mine = root_ / "mine";
  write(mine / "data.sqlite", "old records");
  write(mine / "pictures" / "sub" / "a.png", "picture");
  for (const auto& p : {mine, mine / "data.sqlite", mine / "pictures", mine / "pictures" / "sub",
                        mine / "pictures" / "sub" / "a.png"})
    ASSERT_EQ(::chown(p.c_str(), kAnne, kTeachers), 0);
  ASSERT_EQ(::chmod((mine / "data.sqlite").c_str(), 0400), 0);
  ASSERT_EQ(::chmod((mine / "pictures" / "sub").c_str(), 0500), 0);
  const std::string db_name = (mine / "data.sqlite").string();
  EXPECT_EQ(as_account(kAnne,
                       [&] {
                         check_data_folder_command(mine);
                         return std::string();
                       }),
            "thrown not this account's: Ce compte n'a pas le droit d'écrire le fichier « " + db_name +
                " » : Kerbelle continue avec le dossier actuel.");
  ASSERT_EQ(::chmod((mine / "data.sqlite").c_str(), 0600), 0);
  // A removal of the pictures would stop in the folder it may not change.
  EXPECT_EQ(as_account(kAnne,
                       [&] {
                         check_target_items(mine, TargetUse::replace);
                         return std::string();
                       }),
            "thrown not this account's: Ce compte n'a pas le droit d'écrire dans le dossier « " +
                (mine / "pictures" / "sub").string() + " » : rien n'a été déplacé ni effacé.");
  EXPECT_EQ(read(mine / "pictures" / "sub" / "a.png"), "picture");
}

// lstat reads a link's own mode. 07777 keeps the permission and special bits, and the answer is 0
// when the path cannot be examined.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A data folder chosen elsewhere that an earlier version left open to every
// account: the start's claim closes the settings (the lock's password hash)
// and the pictures, as data.sqlite is closed at its load, and leaves the
// folder itself, links and another account's files as they are.
TEST_F(DataFolderCommands, AStartClosesTheFoldersSettingsAndPicturesToOtherAccounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "reading as another account needs root";
  fs::permissions(root_, fs::perms(0755));
  const fs::path data = root_ / "Kerbelle", pictures = data / "pictures", elsewhere = root_ / "ailleurs";
  const fs::path linked = root_ / "Kerbelle lié";
  write(data / "settings.json", R"({"lockPassword": "hash"})");
  write(data / "lisez-moi.txt", "the teacher's own file");
  write(pictures / "a.png", "picture");
  write(pictures / "classe" / "b.png", "picture");
  write(pictures / "bruno.png", "bruno's picture");
  write(elsewhere / "c.png", "a picture elsewhere");
  // The second folder holds only an empty database. Its settings and pictures are links to
  // elsewhere, which the claim must leave as links.
  write(linked / "data.sqlite", "");
  for (const fs::path& folder : {data, pictures, pictures / "classe", elsewhere, linked})
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  for (const fs::path& file : {data / "settings.json", data / "lisez-moi.txt", pictures / "a.png",
                               pictures / "classe" / "b.png", pictures / "bruno.png", elsewhere / "c.png"})
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(::chown((pictures / "bruno.png").c_str(), kBruno, kTeachers), 0);
  fs::create_symlink(elsewhere / "c.png", pictures / "lien.png");
  fs::create_directory_symlink(elsewhere, pictures / "lien-dossier");
  fs::create_directory_symlink(elsewhere, linked / "pictures");
  fs::create_symlink(elsewhere / "c.png", linked / "settings.json");

  // Each folder is claimed in turn in this process.
  for (const fs::path& folder : {data, linked}) {
    const Outcome claimed = call("claim_data_folder", Json{{"path", folder.string()}});
    EXPECT_TRUE(claimed.ok) << claimed.value;
  }

  // What the other account can open, in this order: the control file beside
  // the settings, the settings, two pictures, the picture a link leads to.
  const std::string opened = as_account(kAnne, [&] {
    std::string seen;
    for (const fs::path& file : {data / "lisez-moi.txt", data / "settings.json", pictures / "a.png",
                                 pictures / "classe" / "b.png", elsewhere / "c.png"}) {
      // A file counts as readable only when kAnne can open it. A folder closed to her also stops
      // her before the files inside it.
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      seen += fd >= 0 ? 'r' : '-';
      if (fd >= 0) ::close(fd);
    }
    return seen;
  });
  // "r---r" means the plain file beside the settings and the picture in `elsewhere` stay readable,
  // while the settings and both pictures do not.
  EXPECT_EQ(opened, "r---r");
  EXPECT_EQ(mode_of(data / "settings.json"), 0600U);
  EXPECT_EQ(mode_of(pictures), 0700U);
  EXPECT_EQ(mode_of(pictures / "a.png"), 0600U);
  EXPECT_EQ(mode_of(pictures / "classe"), 0700U);
  EXPECT_EQ(mode_of(pictures / "classe" / "b.png"), 0600U);
  // As their owners set them: the data folders, another account's picture,
  // and what the links lead to.
  EXPECT_EQ(mode_of(data), 0755U);
  EXPECT_EQ(mode_of(linked), 0755U);
  EXPECT_EQ(mode_of(data / "lisez-moi.txt"), 0644U);
  EXPECT_EQ(mode_of(pictures / "bruno.png"), 0644U);
  EXPECT_EQ(mode_of(elsewhere), 0755U);
  EXPECT_EQ(mode_of(elsewhere / "c.png"), 0644U);
  for (const fs::path& link :
       {pictures / "lien.png", pictures / "lien-dossier", linked / "pictures", linked / "settings.json"})
    EXPECT_TRUE(fs::is_symlink(link)) << link;
  // kBruno's picture keeps its bytes as well as its mode.
  EXPECT_EQ(read(pictures / "bruno.png"), "bruno's picture");
}

}  // namespace
}  // namespace kerbelle::app
