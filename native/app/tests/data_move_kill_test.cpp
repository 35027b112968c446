// A data-folder move killed at every step, and at random instants, then
// settled as the next start settles it: the folder that config.json names must
// hold the whole data, and the other folder none of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file_fixture.hpp"
#include "kerbelle/app/commands.hpp"
#include "kerbelle/app/data_move.hpp"
#include "kerbelle/plugins/durable_file.hpp"
#include "kerbelle/shell/json.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using ::testing::HasSubstr;
using testing::read;
using testing::write;

constexpr int kClassrooms = 3;
constexpr int kPictures = 40;

void write_config(const fs::path& config, const fs::path& data) {
  plugins::replace_whole_file(config / kConfigFileName, Json{{"dataPath", data.string()}}.dump(2));
}

fs::path configured(const fs::path& config) {
  return Json::parse(read(config / kConfigFileName))["dataPath"].get<std::string>();
}

// The classrooms that a start would list, or -1 when the database cannot be read.
int count_classrooms(const fs::path& db) {
  if (!fs::exists(db)) return -1;
  sqlite3* h = nullptr;
  int count = -1;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM classroom", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      count = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return count;
}

void make_database(const fs::path& db, int classrooms) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  std::string sql = "CREATE TABLE classroom (id TEXT PRIMARY KEY, name TEXT);";
  for (int i = 0; i < classrooms; ++i)
    sql += "INSERT INTO classroom VALUES ('c" + std::to_string(i) + "', 'Classe " + std::to_string(i) + "');";
  ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
}

class DataMoveKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kerbelle-move-kill-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A fresh round: the teacher's data in `source`, config.json naming it, and
  // in `target` the data of another start that "Écraser" replaces.
  void Prepare() {
    std::error_code ec;
    for (const char* name : {"source", "target", "config"}) fs::remove_all(root_ / name, ec);
    src_ = root_ / "source";
    target_ = root_ / "target";
    config_ = root_ / "config";
    fs::create_directories(src_ / "pictures" / "sub");
    fs::create_directories(config_);
    make_database(src_ / "data.sqlite", kClassrooms);
    write(src_ / "settings.json", R"({"schoolName":"École des Pins"})");
    for (int i = 0; i < kPictures; ++i)
      write(src_ / "pictures" / ("p" + std::to_string(i) + ".png"), "pixels");
    write(src_ / "pictures" / "sub" / "deep.jpg", "deep");
    fs::create_directories(target_ / "pictures");
    make_database(target_ / "data.sqlite", 1);
    write(target_ / "settings.json", "{}");
    write(target_ / "pictures" / "old.png", "old");
    write_config(config_, src_);
  }

  // The page's sequence in a child process: move_data, then config.json
  // rewritten. The child kills itself at `kill_at` (a step's name), or is
  // killed by the parent after `after` when that is not zero.
  pid_t StartMove(const std::string& kill_at) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    set_move_step_observer([&](std::string_view step) {
      if (step == kill_at) ::raise(SIGKILL);
    });
    try {
      move_data(src_.string(), target_.string(), config_);
      if (kill_at == "before config") ::raise(SIGKILL);
      if (kill_at == "while config") {
        // What replace_whole_file has made when the kill comes before its rename.
        write(config_ / (std::string(kConfigFileName) + ".0123456789abcdef.tmp"), R"({"dataPa)");
        ::raise(SIGKILL);
      }
      write_config(config_, target_);
      if (kill_at == "after config") ::raise(SIGKILL);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }

  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  // What the next start finds, once it has settled the record.
  void ExpectWholeWhereConfigured(const std::string& round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(settle_data_move(config_), std::nullopt);
    EXPECT_FALSE(fs::exists(config_ / kMoveRecordName));
    const fs::path in_use = configured(config_);
    ASSERT_TRUE(in_use == src_ || in_use == target_) << in_use;
    const fs::path other = in_use == src_ ? target_ : src_;
    EXPECT_EQ(count_classrooms(in_use / "data.sqlite"), kClassrooms);
    EXPECT_EQ(read(in_use / "settings.json"), R"({"schoolName":"École des Pins"})");
    EXPECT_EQ(std::distance(fs::directory_iterator(in_use / "pictures"), {}), kPictures + 1);
    EXPECT_EQ(read(in_use / "pictures" / "sub" / "deep.jpg"), "deep");
    if (other == src_) {
      for (const char* item : {"data.sqlite", "settings.json", "pictures"})
        EXPECT_FALSE(fs::exists(src_ / item));
    }
  }

  // After a kill and the settling, the configuration folder as a start left alone.
  void ExpectNoTemporaryFileLeft(const std::string& round) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(config_)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{std::string(kConfigFileName)}) << round;
  }

  fs::path root_, src_, target_, config_;
};

TEST_F(DataMoveKillTest, AKillAtAnyStepLeavesTheDataWholeWhereConfigJsonPoints) {
  struct Case {
    const char* kill_at;
    bool moved;  // whether the start finds the data in the target
  };
  const Case cases[] = {
      {"recorded", false},          {"cleared", false},
      {"moved data.sqlite", false}, {"moved settings.json", false},
      {"moved pictures", false},    {"synced", false},
      {"before config", false},     {"while config", false},
      {"after config", true},       {"", true},
  };
  for (const Case& c : cases) {
    Prepare();
    const int status = Wait(StartMove(c.kill_at));
    if (*c.kill_at) {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.kill_at;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectWholeWhereConfigured(std::string("killed at ") + c.kill_at);
    EXPECT_EQ(configured(config_), c.moved ? target_ : src_) << c.kill_at;
    ExpectNoTemporaryFileLeft(c.kill_at);
  }
}

TEST_F(DataMoveKillTest, AKillAtARandomInstantLeavesTheDataWholeWhereConfigJsonPoints) {
  Prepare();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(StartMove("")), 0);
  const auto whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> instant(0, whole.count() + whole.count() / 4);
  for (int round = 0; round < 30; ++round) {
    Prepare();
    const long at = instant(random);
    const pid_t pid = StartMove("none");
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    ::kill(pid, SIGKILL);
    Wait(pid);
    ExpectWholeWhereConfigured("killed after " + std::to_string(at) + " µs");
    ExpectNoTemporaryFileLeft("killed after " + std::to_string(at) + " µs");
  }
}

TEST_F(DataMoveKillTest, AStartKilledWhileSettlingIsSettledByTheNextStart) {
  for (const char* kill_at : {"moved settings.json", "moved pictures"}) {
    Prepare();
    Wait(StartMove(kill_at));
    // The settling itself cut short: its first rename back done, the record kept.
    const pid_t pid = ::fork();
    if (pid == 0) {
      const fs::path back = src_ / "settings.json";
      std::error_code ec;
      if (fs::exists(target_ / "settings.json")) fs::rename(target_ / "settings.json", back, ec);
      ::_exit(0);
    }
    Wait(pid);
    ExpectWholeWhereConfigured(kill_at);
    EXPECT_EQ(configured(config_), src_);
  }
}

TEST_F(DataMoveKillTest, ARecordThatCannotBeUsedIsReportedAndChangesNothing) {
  Prepare();
  ASSERT_TRUE(WIFSIGNALED(Wait(StartMove("moved settings.json"))));
  const std::string record = read(config_ / kMoveRecordName);

  // Names a folder that is gone (a drive not plugged in): kept for a later start.
  fs::rename(target_, root_ / "unplugged");
  auto why = settle_data_move(config_);
  ASSERT_TRUE(why.has_value());
  EXPECT_THAT(*why, HasSubstr(target_.string()));
  EXPECT_THAT(unsettled_move_notice(*why), HasSubstr("rien n'a été supprimé"));
  EXPECT_EQ(read(config_ / kMoveRecordName), record);
  EXPECT_FALSE(fs::exists(src_ / "data.sqlite"));
  // Back in place, the next start settles it.
  fs::rename(root_ / "unplugged", target_);
  ExpectWholeWhereConfigured("drive back");

  for (const char* text :
       {"{\"srcFolder\":", "[]", R"({"srcFolder":"/a","targetFolder":"/b","items":["notes.txt"]})"}) {
    write(config_ / kMoveRecordName, text);
    why = settle_data_move(config_);
    ASSERT_TRUE(why.has_value()) << text;
    EXPECT_THAT(*why, HasSubstr("illisible"));
    EXPECT_EQ(read(config_ / kMoveRecordName), text);
  }
  // And no new move starts while it stands.
  try {
    move_data(src_.string(), target_.string(), config_);
    ADD_FAILURE() << "move_data went ahead";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("Rien n'a été déplacé"));
  }
  EXPECT_EQ(count_classrooms(src_ / "data.sqlite"), kClassrooms);
}

TEST_F(DataMoveKillTest, AFinishedOrRefusedMoveLeavesNoRecordBehindOnceSettled) {
  Prepare();
  // Refused before anything moves: no record.
  EXPECT_THROW(move_data(src_.string(), src_.string(), config_), std::runtime_error);
  EXPECT_FALSE(fs::exists(config_ / kMoveRecordName));
  // A move whose config.json write failed in the page, which then put the data
  // back itself: the next move settles the stale record and goes ahead.
  move_data(src_.string(), target_.string(), config_);
  EXPECT_TRUE(fs::exists(config_ / kMoveRecordName));
  for (const char* item : {"data.sqlite", "settings.json", "pictures"})
    fs::rename(target_ / item, src_ / item);
  move_data(src_.string(), target_.string(), config_);
  write_config(config_, target_);
  ExpectWholeWhereConfigured("second move");
  EXPECT_EQ(configured(config_), target_);
}

TEST_F(DataMoveKillTest, SettlingRemovesTheTemporaryFilesOfTheRecordAndOfConfigJsonAndNothingElse) {
  const std::vector<std::string> leftovers = {"data-move.json.0123456789abcdef.tmp",
                                              "data-move.json.9e-5a.tmp", "config.json.0123456789abcdef.tmp",
                                              "config.json.4-f.tmp"};
  const std::vector<std::string> others = {
      "data-move.json.tmp",        "data-move.json.XYZ.tmp",
      "data-move.json.ABCDEF.tmp", "data-move.json.0123.tmp.bak",
      "settings.json.0123.tmp",    "xdata-move.json.0123.tmp",
      "data-move.json.0123.tmpx",  "config.json.tmp",
      "config.json.ABC.tmp",       "config.json.unreadable-20260105T101500Z",
      "xconfig.json.0123.tmp",     "config.json.0123.tmp.bak"};
  const auto files = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(config_)) out.insert(e.path().filename().string());
    return out;
  };
  // A record write killed before its rename leaves no record; a kill later, a record to settle.
  for (const bool with_record : {false, true}) {
    SCOPED_TRACE(with_record ? "with a record" : "without a record");
    Prepare();
    if (with_record) {
      ASSERT_TRUE(WIFSIGNALED(Wait(StartMove("moved settings.json"))));
    }
    for (const auto& name : leftovers) write(config_ / name, "{\"srcFolder\":");
    for (const auto& name : others) write(config_ / name, "kept");
    fs::create_directory(config_ / "data-move.json.4567.tmp");
    fs::create_directory(config_ / "config.json.89ab.tmp");
    std::set<std::string> expected(others.begin(), others.end());
    expected.insert({"config.json", "data-move.json.4567.tmp", "config.json.89ab.tmp"});
    ExpectWholeWhereConfigured("settled");
    EXPECT_EQ(files(), expected);
    for (const auto& name : others) EXPECT_EQ(read(config_ / name), "kept") << name;
  }
}

}  // namespace
}  // namespace kerbelle::app
