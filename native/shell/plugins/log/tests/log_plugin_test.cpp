/*
 * Tests the log plugin through a real shell built over a fake backend, in a temporary folder named
 * after the process id. `start` builds a shell with only the log plugin and an access list that
 * grants `plugin:log|log` to the local page "main", then runs setup, which opens the file and
 * installs the process-wide log sink. Records are made with `shell::log*` or, as a page would,
 * with `call`. Each test then reads the file, the captured standard output and the deliveries seen
 * by the fake backend.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "fake_backend.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/shell.hpp"

namespace kerbelle::plugins {
namespace {

namespace fs = std::filesystem;
using shell::IpcRequest;
using shell::Json;
using testing::FakeBackend;
using testing::ReplyProbe;

// Binary mode keeps the bytes exactly as written, so the check that no '\r' appears means
// something.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One record's first line: bracketed date, time, target and level name, then a space and the
// message. `.` does not match a newline, so only a record's first line can match.
const std::regex line_format(
    R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]]*\]\[(TRACE|DEBUG|INFO|WARN|ERROR)\] .*)");

class LogPluginTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time apart, and `remove_all` clears
  // anything an earlier run left behind.
  LogPluginTest() : root_(fs::temp_directory_path() / ("kerbelle-log-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  // The shell is reset first so the plugin detaches before the folder goes. The sink is
  // process-wide, so it is cleared so that the next test does not start with this test's sink.
  ~LogPluginTest() override {
    shell_.reset();
    shell::install_log_sink(nullptr);
    fs::remove_all(root_);
  }

  fs::path log_folder() const { return root_ / "data/fr.kerbelle-app/logs"; }
  fs::path log_file() const { return log_folder() / "Kerbelle.log"; }

  // `backend_` is kept as a raw pointer before ownership moves into the shell, so it is valid only
  // while `shell_` lives. `setup()` runs the plugin's setup, which can throw out of here.
  void start(fs::path app_log) {
    auto backend = std::make_unique<FakeBackend>();
    backend_ = backend.get();
    shell::AppContext c;
    c.product_name = "Kerbelle";
    c.acl = shell::Acl({{"plugin:log|log", {{shell::PageKind::Local, {"main"}, {}}}}}, {}, {});
    shell::UserDirs dirs;
    dirs.app_log = std::move(app_log);
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(make_log_plugin());
    shell_ = std::make_unique<shell::Shell>(std::move(c), std::move(backend), std::move(plugins),
                                            std::vector<std::unique_ptr<shell::Plugin>>{}, nullptr, dirs);
    shell_->setup();
  }

  // The reply channel comes from the probe, and `wait` blocks until the command resolves or
  // rejects. `ok` is false on rejection, and `value` then holds the error text.
  std::pair<bool, Json> call(Json args) {
    ReplyProbe probe;
    IpcRequest req;
    req.command = "plugin:log|log";
    req.body = std::move(args);
    req.reply = probe.channel(req.command);
    shell_->dispatch(std::move(req));
    EXPECT_TRUE(probe.wait());
    return {probe.ok, probe.value};
  }

  fs::path root_;
  FakeBackend* backend_ = nullptr;
  std::unique_ptr<shell::Shell> shell_;
};

TEST_F(LogPluginTest, CreatesTheFolderAndWritesEachRecordToFileStdoutAndPages) {
  start(log_folder());
  ASSERT_TRUE(fs::is_regular_file(log_file()));
  shell_->events().listen("main", "main", "log://log", {}, 4);

  ::testing::internal::CaptureStdout();
  shell::log_warn("kerbelle::test", "premier");
  // A message that contains a newline is still one record, and it is written as one block ending
  // in a single '\n'.
  shell::log(shell::Level::Trace, "kerbelle::test", "deux\nlignes");
  const std::string out = ::testing::internal::GetCapturedStdout();

  const std::string file = read_file(log_file());
  EXPECT_EQ(file, out) << "file and standard output carry the same lines";
  EXPECT_EQ(file.find('\r'), std::string::npos);
  std::istringstream lines(file);
  std::string first;
  std::getline(lines, first);
  EXPECT_TRUE(std::regex_match(first, line_format)) << first;
  EXPECT_TRUE(first.ends_with("][kerbelle::test][WARN] premier"));
  EXPECT_TRUE(file.ends_with("][kerbelle::test][TRACE] deux\nlignes\n"));

  // Each emission is a task of its own on the runtime, so the two may arrive in either order.
  auto events = backend_->wait_for_deliveries(2);
  ASSERT_EQ(events.size(), 2u);
  // The levels come back as Warn 4 and Trace 1, so a descending sort puts the "premier" record
  // first.
  std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
    return a.event["payload"]["level"] > b.event["payload"]["level"];
  });
  EXPECT_EQ(events[0].webview, "main");
  EXPECT_EQ(events[0].event["event"], "log://log");
  EXPECT_EQ(events[0].event["id"], 4);
  // The payload carries the whole formatted line, prefixes included, and not just "premier".
  EXPECT_EQ(events[0].event["payload"]["message"], first);
  EXPECT_EQ(events[0].event["payload"]["level"], 4);
  EXPECT_EQ(events[1].event["payload"]["level"], 1);
}

// 40000 bytes is at the limit and is kept, with the new record appended after it. 40001 is over
// the limit, so the file is removed and restarted empty. Resetting the shell first ends the
// previous round's shell before the file is rewritten.
TEST_F(LogPluginTest, SizeRuleAtStartUpKeepsExactly40000Bytes) {
  for (const auto& [size, kept] : {std::pair{std::size_t{40000}, true}, {std::size_t{40001}, false}}) {
    shell_.reset();
    fs::create_directories(log_folder());
    std::ofstream(log_file(), std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    start(log_folder());
    ::testing::internal::CaptureStdout();
    shell::log_info("t", "after");
    ::testing::internal::GetCapturedStdout();
    const std::string file = read_file(log_file());
    if (kept) {
      EXPECT_EQ(file.substr(0, size), std::string(size, 'x'));
      EXPECT_TRUE(file.substr(size).ends_with("[t][INFO] after\n"));
    } else {
      EXPECT_EQ(file.find('x'), std::string::npos) << "a file over the limit is replaced";
      EXPECT_TRUE(file.ends_with("[t][INFO] after\n"));
    }
  }
}

// 500 records of 100 'y' each, plus their prefixes, run well past 48000 bytes, because the size is
// checked only during setup.
TEST_F(LogPluginTest, TheSizeIsNotCheckedAgainWhileRunning) {
  start(log_folder());
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 500; ++i) shell::log_info("t", std::string(100, 'y'));
  ::testing::internal::GetCapturedStdout();
  EXPECT_GT(fs::file_size(log_file()), 40000u * 1.2);
}

// Level 5 comes out as ERROR and level 3 as INFO. A location becomes "webview:<location>", and
// without one the target is plain "webview". `file`, `line` and `keyValues` are accepted but leave
// no trace in the record.
TEST_F(LogPluginTest, PageRecordsAreTargetedAtTheWebview) {
  start(log_folder());
  ::testing::internal::CaptureStdout();
  const auto with_location = call(
      {{"level", 5}, {"message", "Impossible d'initialiser la configuration"}, {"location", "f@app.js:3:9"}});
  const auto without =
      call({{"level", 3}, {"message", "sans"}, {"file", "a.js"}, {"line", 4}, {"keyValues", {{"k", "v"}}}});
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(with_location.first);
  EXPECT_EQ(with_location.second, nullptr);
  EXPECT_TRUE(without.first);
  const std::string file = read_file(log_file());
  EXPECT_NE(file.find("][webview:f@app.js:3:9][ERROR] Impossible d'initialiser la configuration\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("][webview][INFO] sans\n"), std::string::npos) << file;
}

// Every argument is read before the record is made, so each case rejects with the exact text and
// the file stays at 0 bytes. A badly typed `keyValues` rejects even though it is never logged.
TEST_F(LogPluginTest, BadArgumentsMakeNoRecord) {
  start(log_folder());
  struct Case {
    Json args;
    std::string text;
  } cases[] = {
      {{{"level", 5}, {"message", 12}},
       "invalid args `message` for command `log`: invalid type: integer `12`, expected a string"},
      {{{"level", 5}}, "invalid args `message` for command `log`: command log missing required key message"},
      {{{"level", "5"}, {"message", "m"}},
       "invalid args `level` for command `log`: invalid type: string \"5\", expected i64"},
      {{{"level", 9}, {"message", "m"}},
       "invalid args `level` for command `log`: invalid value: integer `9`, expected a level from 1 to 5"},
      {{{"level", 5}, {"message", "m"}, {"location", 3}},
       "invalid args `location` for command `log`: invalid type: integer `3`, expected a string"},
      {{{"level", 5}, {"message", "m"}, {"keyValues", {{"k", 1}}}},
       "invalid args `keyValues` for command `log`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto [ok, value] = call(c.args);
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, c.text);
  }
  EXPECT_EQ(fs::file_size(log_file()), 0u);
}

// 8 threads each log 250 records. Every record's body is one letter ('a' + thread) repeated 50 to
// 56 times. An interleaved write would mix letters or break the format, and the count must be
// exactly 2000 lines.
TEST_F(LogPluginTest, ConcurrentRecordsKeepWholeLines) {
  start(log_folder());
  ::testing::internal::CaptureStdout();
  constexpr int threads = 8, per_thread = 250;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i) {
        shell::log_debug("w" + std::to_string(t), std::string(50 + i % 7, 'a' + t));
      }
    });
  }
  for (auto& th : pool) th.join();
  ::testing::internal::GetCapturedStdout();
  std::istringstream lines(read_file(log_file()));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, line_format)) << line;
    const char letter = line.back();
    const auto body = line.substr(line.find("] ") + 2);
    EXPECT_EQ(body, std::string(body.size(), letter)) << line;
  }
  EXPECT_EQ(count, threads * per_thread);
}

// A regular file sits where a folder must be created, so `create_directories` throws out of setup.
TEST_F(LogPluginTest, SetupFailsWhenTheFolderCannotBeMade) {
  std::ofstream(root_ / "file") << "x";
  EXPECT_THROW(start(root_ / "file/fr.kerbelle-app/logs"), std::exception);
}

// Destroying the shell detaches it, but the sink still holds the shared targets, so the file keeps
// receiving records.
TEST_F(LogPluginTest, RecordsAfterTheShellIsGoneStillReachTheFile) {
  start(log_folder());
  shell_.reset();
  ::testing::internal::CaptureStdout();
  shell::log_info("late", "worker");
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(read_file(log_file()).ends_with("[late][INFO] worker\n"));
}

}  // namespace
}  // namespace kerbelle::plugins
