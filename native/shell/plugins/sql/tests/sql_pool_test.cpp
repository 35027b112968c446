// The pool behind a handle: concurrency, waits, the life of connections and
// threads, and what closing leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "kerbelle/plugins/files.hpp"
#include "kerbelle/shell/log.hpp"
#include "sql_fixture.hpp"

namespace kerbelle::plugins::sql_test {
namespace {

using namespace std::chrono_literals;

// On Linux, /proc/self/task holds one entry per thread of this process; tests compare this count
// before and after the pool's work.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Open descriptors of this process on files under `folder`.
std::size_t open_files_under(const std::filesystem::path& folder) {
  // Resolves each descriptor link in /proc/self/fd and counts the targets whose path starts with
  // the folder. Links that cannot be read, such as a descriptor closed during the walk, set ec and
  // are skipped.
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target.string().starts_with(folder.string())) ++n;
  }
  return n;
}

class SqlPool : public SqlTest {
 protected:
  sql::PoolOptions options() const override {
    sql::PoolOptions o;
    o.connection.busy_timeout = 30s;  // writers wait for the test's lock to go
    return o;
  }

  // A pool that is missing fails the test and yields zeroed stats, so the polling predicates still
  // run.
  sql::PoolStats stats(const std::string& db) {
    const auto s = plugin().stats(db);
    EXPECT_TRUE(s.has_value());
    return s.value_or(sql::PoolStats{});
  }

  std::string load_items() {
    const auto db = load();
    // The REFERENCES clause on item.owner is what EveryConnectionEnforcesForeignKeys relies on.
    EXPECT_TRUE(execute(db,
                        "CREATE TABLE owner (id INTEGER PRIMARY KEY); "
                        "CREATE TABLE item (id INTEGER NOT NULL, owner INTEGER REFERENCES owner(id))")
                    .ok);
    return db;
  }
};

// Each INSERT holds a connection while it waits for the lock. With 12 requests against the ten
// connections the test expects, busy reaches 10 and queued 2. opened staying at 10 afterwards
// shows that the two queued requests reused released connections.
TEST_F(SqlPool, TwelveRequestsInFlightOnTenConnectionsAllComplete) {
  const auto db = load_items();
  WriteLock lock(root_ / "data.sqlite");
  std::vector<std::future<Outcome>> pending;
  for (int i = 0; i < 12; ++i) {
    pending.push_back(
        send("execute", {{"db", db}, {"query", "INSERT INTO item (id) VALUES ($1)"}, {"values", {i}}}));
  }
  // Ten run at once (each waiting for the lock) and two wait for a connection.
  ASSERT_TRUE(eventually([&] {
    const auto s = stats(db);
    return s.busy == 10 && s.queued == 2;
  }));
  lock.release();
  for (auto& f : pending) {
    const auto r = wait(f);
    EXPECT_TRUE(r.ok) << r;
  }
  // DISTINCT over ids 0 to 11 gives 12 only if each request inserted its own value exactly once.
  EXPECT_EQ(select(db, "SELECT count(DISTINCT id) AS n FROM item").value[0]["n"], 12);
  const auto s = stats(db);
  EXPECT_EQ(s.peak_busy, 10u);
  EXPECT_EQ(s.opened, 10u);
  EXPECT_EQ(s.connections, 10u);
}

// Holding all ten connections busy at once makes each insert run on a different connection. Each
// insert names owner 999, which does not exist, so every one must fail with code 787 if every
// connection enforces foreign keys.
TEST_F(SqlPool, EveryConnectionEnforcesForeignKeys) {
  const auto db = load_items();
  WriteLock lock(root_ / "data.sqlite");
  std::vector<std::future<Outcome>> pending;
  for (int i = 0; i < 10; ++i) {
    pending.push_back(send(
        "execute", {{"db", db}, {"query", "INSERT INTO item VALUES (1, 999)"}, {"values", Json::array()}}));
  }
  ASSERT_TRUE(eventually([&] { return stats(db).busy == 10; }));  // so ten distinct connections
  lock.release();
  for (auto& f : pending) {
    EXPECT_EQ(wait(f).value, "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  }
}

TEST_F(SqlPool, ANewFileIsInWalModeWithItsSideFilesWhileOpen) {
  const auto db = load_items();
  EXPECT_EQ(select(db, "PRAGMA journal_mode").value, Json::parse(R"([{"journal_mode":"wal"}])"));
  EXPECT_TRUE(std::filesystem::exists(root_ / "data.sqlite-wal"));
  EXPECT_TRUE(std::filesystem::exists(root_ / "data.sqlite-shm"));
  ASSERT_TRUE(call("close", {{"db", db}}).ok);
  // The last connection gone, SQLite checkpoints and removes them.
  EXPECT_FALSE(std::filesystem::exists(root_ / "data.sqlite-wal"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "data.sqlite-shm"));
}

// The file is created outside the plugin in DELETE journal mode; loading it must switch it to WAL
// and keep the row.
TEST_F(SqlPool, AFileMadeElsewhereIsServedInWalModeWithItsData) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((root_ / "old.sqlite").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(raw, "PRAGMA journal_mode = DELETE; CREATE TABLE t (v); INSERT INTO t VALUES ('kept');",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(raw);
  const auto db = load("old.sqlite");
  EXPECT_EQ(select(db, "PRAGMA journal_mode").value, Json::parse(R"([{"journal_mode":"wal"}])"));
  EXPECT_EQ(select(db, "SELECT v FROM t").value, Json::parse(R"([{"v":"kept"}])"));
}

// A database an earlier version left open to every account (0644, in a data
// folder chosen elsewhere, which keeps its mode) is closed at its load, and
// the side files SQLite makes with its mode are private too; a database
// reached through a link keeps the mode of the file the link names.
TEST_F(SqlPool, ADatabaseLeftOpenToOthersIsClosedAtItsLoadWithItsSideFiles) {
  namespace fs = std::filesystem;
  // Masks the result down to the permission bits. symlink_status does not follow links, and every
  // path given to it here is a regular file.
  const auto mode = [](const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::mask; };
  struct Case {
    const char* name;
    fs::perms left;
  };
  // Three starting modes, two of them readable by others. Each must end at 0600 for the file and
  // for the -wal and -shm files that the INSERT makes SQLite write.
  for (const Case& c : {Case{"old-0644.sqlite", fs::perms(0644)}, Case{"old-0664.sqlite", fs::perms(0664)},
                        Case{"old-0600.sqlite", fs::perms(0600)}}) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((root_ / c.name).c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t (v)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    fs::permissions(root_ / c.name, c.left);
    const auto db = load(c.name);
    ASSERT_TRUE(execute(db, "INSERT INTO t VALUES ('Léa')").ok);
    for (const char* suffix : {"", "-wal", "-shm"})
      EXPECT_EQ(mode(root_ / (c.name + std::string(suffix))), fs::perms(0600)) << c.name << suffix;
  }
  // An empty file left at 0644 and reached only through link.sqlite; loading through the link must
  // leave the named file's mode unchanged.
  const fs::path shared = root_ / "shared.sqlite";
  { std::ofstream(shared).flush(); }
  fs::permissions(shared, fs::perms(0644));
  fs::create_symlink(shared, root_ / "link.sqlite");
  load("link.sqlite");
  EXPECT_EQ(mode(shared), fs::perms(0644));
}

// Closing a database in use to others keeps SQLite's POSIX locks on it and
// on its index: closing any real descriptor of the file would drop them, and
// another process would then write beside this one's transaction.
TEST(CloseToOthers, KeepsTheLocksSqliteHoldsOnTheFiles) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "kerbelle-close-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path file = fs::path(pattern) / "data.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // This connection holds the write lock in WAL mode while close_to_others runs on the database
  // and both side files; each call is expected to answer empty text and leave mode 0600.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE t (v); BEGIN IMMEDIATE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::permissions(file.string() + suffix, fs::perms(0644));
    EXPECT_EQ(close_to_others(file.string() + suffix), "") << suffix;
    EXPECT_EQ(fs::status(file.string() + suffix).permissions(), fs::perms(0600)) << suffix;
  }
  // Another process: the sqlite3 shell, which fails on a locked database.
  const pid_t child = ::fork();
  // The child discards its output and runs the sqlite3 shell. If exec fails, _exit(127) lets the
  // parent tell a missing shell apart from a refused write.
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execlp("sqlite3", "sqlite3", file.c_str(), "BEGIN IMMEDIATE;", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 127) << "no sqlite3 shell";
  // A non-zero exit means the shell could not begin its own write, so this process's locks
  // survived the three calls.
  EXPECT_NE(WEXITSTATUS(status), 0) << "another process began a write beside this one's";
  // Closed only after the child has exited, so the lock is held for the whole check.
  sqlite3_close(db);
  fs::remove_all(pattern);
}

// A close answers true and leaves no descriptor under root_. Using the database afterwards, or
// closing it twice, answers "database <db> not loaded". A close with an empty object closes every
// database, after which stats has no entry for this one.
TEST_F(SqlPool, CloseThenUse) {
  const auto db = load_items();
  ASSERT_TRUE(execute(db, "INSERT INTO item (id) VALUES (7)").ok);
  const auto closed = call("close", {{"db", db}});
  ASSERT_TRUE(closed.ok) << closed;
  EXPECT_EQ(closed.value, true);
  EXPECT_EQ(open_files_under(root_), 0u);
  EXPECT_EQ(execute(db, "SELECT 1").value, "database " + db + " not loaded");
  EXPECT_EQ(call("close", {{"db", db}}).value, "database " + db + " not loaded");
  // Loading again finds the data; closing everything closes it again.
  load();
  EXPECT_EQ(select(db, "SELECT id FROM item").value, Json::parse(R"([{"id":7}])"));
  EXPECT_EQ(call("close", Json::object()).value, true);
  EXPECT_FALSE(plugin().stats(db).has_value());
  EXPECT_EQ(open_files_under(root_), 0u);
}

// The close is sent without waiting for the 20 inserts. All of them must still succeed, and a
// fresh load must count 20 rows.
TEST_F(SqlPool, RequestsSentBeforeCloseStillFinish) {
  const auto db = load_items();
  std::vector<std::future<Outcome>> pending;
  for (int i = 0; i < 20; ++i) {
    pending.push_back(
        send("execute", {{"db", db}, {"query", "INSERT INTO item (id) VALUES ($1)"}, {"values", {i}}}));
  }
  auto closed = send("close", {{"db", db}});
  for (auto& f : pending) EXPECT_TRUE(wait(f).ok);
  EXPECT_TRUE(wait(closed).ok);
  load();
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM item").value[0]["n"], 20);
}

// The baseline is taken before any load, so the pool's timer thread must be gone after shutdown
// too. Odd i writes to db and even i to other, 15 each, and CREATE TABLE IF NOT EXISTS lets
// whichever insert runs first create the table.
TEST_F(SqlPool, ShutdownFinishesPendingWritesAndLeavesNoThreadOrFile) {
  const auto baseline = thread_count();
  const auto db = load();
  const auto other = load("other.sqlite");
  std::vector<std::future<Outcome>> pending;
  for (int i = 0; i < 30; ++i) {
    pending.push_back(
        send("execute", {{"db", i % 2 ? db : other},
                         {"query", "CREATE TABLE IF NOT EXISTS item (id); INSERT INTO item VALUES ($1)"},
                         {"values", {i}}}));
  }
  plugin().shutdown(*shell_);
  for (auto& f : pending) EXPECT_TRUE(wait(f).ok);
  EXPECT_EQ(thread_count(), baseline);
  EXPECT_EQ(open_files_under(root_), 0u);
  for (const char* name : {"data.sqlite", "other.sqlite"}) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((root_ / name).c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Read through a separate raw connection, so the count reflects what shutdown left in the
    // file.
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT count(*) FROM item", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 15) << name;
    sqlite3_finalize(st);
    sqlite3_close(raw);
  }
  // After shutdown the database counts as unloaded, like after a close.
  EXPECT_EQ(execute(db, "SELECT 1").value, "database " + db + " not loaded");
}

class SqlPoolLimits : public SqlPool {
 protected:
  sql::PoolOptions options() const override {
    // Starts from SqlPool's options, so writers keep the 30 s busy timeout while the pool allows
    // two connections and waits 300 ms for one.
    sql::PoolOptions o = SqlPool::options();
    o.max_connections = 2;
    o.acquire_timeout = 300ms;
    return o;
  }
};

TEST_F(SqlPoolLimits, ARequestWaitsForAConnectionThenGivesUp) {
  const auto db = load_items();
  WriteLock lock(root_ / "data.sqlite");
  auto first =
      send("execute", {{"db", db}, {"query", "INSERT INTO item (id) VALUES (1)"}, {"values", Json::array()}});
  auto second =
      send("execute", {{"db", db}, {"query", "INSERT INTO item (id) VALUES (2)"}, {"values", Json::array()}});
  // Both connections now wait on the lock, so the third call can only queue until its 300 ms run
  // out.
  ASSERT_TRUE(eventually([&] { return stats(db).busy == 2; }));
  const auto third =
      call("execute", {{"db", db}, {"query", "INSERT INTO item (id) VALUES (3)"}, {"values", Json::array()}});
  EXPECT_FALSE(third.ok);
  EXPECT_EQ(third.value, "pool timed out while waiting for an open connection");
  lock.release();
  EXPECT_TRUE(wait(first).ok);
  EXPECT_TRUE(wait(second).ok);
  // Reads "1,2": the third request failed before any connection took it and wrote nothing.
  EXPECT_EQ(
      select(db, "SELECT group_concat(id) AS ids FROM (SELECT id FROM item ORDER BY id)").value[0]["ids"],
      "1,2");
}

class SqlPoolBusy : public SqlPool {
 protected:
  sql::PoolOptions options() const override {
    // Built from defaults, not from SqlPool::options(), so the busy timeout is 200 ms and a
    // blocked writer fails quickly.
    sql::PoolOptions o;
    o.connection.busy_timeout = 200ms;
    return o;
  }
};

TEST_F(SqlPoolBusy, AWriterGivesUpWhenTheLockStaysTaken) {
  const auto db = load_items();
  {
    WriteLock lock(root_ / "data.sqlite");
    const auto r = execute(db, "INSERT INTO item (id) VALUES (1)");
    EXPECT_FALSE(r.ok);
    // Code 5 is SQLITE_BUSY, returned after the 200 ms busy timeout passes with the lock still
    // held.
    EXPECT_EQ(r.value, "error returned from database: (code: 5) database is locked");
    // Readers are not blocked by a writer in WAL mode.
    EXPECT_TRUE(select(db, "SELECT count(*) AS n FROM item").ok);
  }
  // The lock was committed when its scope ended, so the same write now succeeds.
  EXPECT_TRUE(execute(db, "INSERT INTO item (id) VALUES (1)").ok);
}

class SqlPoolShortLives : public SqlPool {
 protected:
  sql::PoolOptions options() const override {
    sql::PoolOptions o;
    o.idle_timeout = 100ms;
    // A lifetime of 0 ms means every connection is past its lifetime as soon as it has served a
    // request.
    o.max_lifetime = 0ms;
    return o;
  }
};

TEST_F(SqlPoolShortLives, IdleAndOldConnectionsAreClosedAndReplaced) {
  const auto baseline = thread_count();
  const auto db = load_items();  // the load's connection, then the CREATE's
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(execute(db, "INSERT INTO item (id) VALUES ($1)", {i}).ok);
  // Each connection was replaced after its request, having outlived its 0 ms.
  EXPECT_EQ(stats(db).opened, 5u);
  ASSERT_TRUE(eventually([&] {
    const auto s = stats(db);
    return s.connections == 0 && s.threads == 0;
  }));
  EXPECT_EQ(thread_count(), baseline + 1);  // the pool's own timer thread
  EXPECT_EQ(open_files_under(root_), 0u);
  // With every connection closed, this select opens a new one and still sees the three rows.
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM item").value[0]["n"], 3);
}

class SqlPoolIdle : public SqlPool {
 protected:
  sql::PoolOptions options() const override {
    sql::PoolOptions o;
    o.idle_timeout = 100ms;
    return o;
  }
};

TEST_F(SqlPoolIdle, AnIdleConnectionClosesAndANewOneOpensOnDemand) {
  const auto db = load_items();
  // Captured after load_items, so the check below measures only the reopening.
  const auto opened = stats(db).opened;
  ASSERT_TRUE(eventually([&] { return stats(db).connections == 0; }));
  EXPECT_TRUE(select(db, "SELECT count(*) AS n FROM item").ok);
  // The idle close leaves no connection, so the select opens exactly one new one.
  EXPECT_EQ(stats(db).opened, opened + 1);
}

class SqlSlowLog : public SqlPool {
 protected:
  sql::PoolOptions options() const override {
    sql::PoolOptions o;
    o.connection.slow_statement = 100ms;
    return o;
  }
  void SetUp() override {
    SqlPool::SetUp();
    // Worker threads log, so records are appended under the mutex; the sink is installed only
    // after the base SetUp has built the shell.
    shell::install_log_sink([this](shell::Level level, const std::string& line) {
      std::lock_guard lock(mutex_);
      records_.emplace_back(level, line);
    });
  }
  void TearDown() override {
    // The sink is removed before the shell is reset, so logging during shutdown no longer reaches
    // this fixture's records.
    shell::install_log_sink(nullptr);
    SqlPool::TearDown();
  }
  std::vector<std::pair<shell::Level, std::string>> records_with(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<shell::Level, std::string>> out;
    for (const auto& r : records_) {
      if (r.second.find(text) != std::string::npos) out.push_back(r);
    }
    return out;
  }

  std::mutex mutex_;
  std::vector<std::pair<shell::Level, std::string>> records_;
};

// Each expected statement must appear in exactly one record. The quick select is logged at Debug
// with its row count. The recursive count to 5,000,000 is expected to pass the 100 ms threshold
// and is logged once as a Warn. The misspelled statement's record carries the failure with code 1.
TEST_F(SqlSlowLog, EveryStatementIsLoggedAndASlowOneAsAWarning) {
  const auto db = load();
  ASSERT_TRUE(select(db, "SELECT 'quick' AS q").ok);
  const std::string slow =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000000) SELECT count(*) AS "
      "n FROM c";
  ASSERT_TRUE(select(db, slow).ok);
  ASSERT_FALSE(execute(db, "SELEC 'broken'").ok);

  const auto quick = records_with("SELECT 'quick' AS q");
  ASSERT_EQ(quick.size(), 1u);
  EXPECT_EQ(quick[0].first, shell::Level::Debug);
  EXPECT_NE(quick[0].second.find("[sql][DEBUG]"), std::string::npos) << quick[0].second;
  EXPECT_NE(quick[0].second.find("rows returned: 1"), std::string::npos) << quick[0].second;

  const auto warned = records_with("WITH RECURSIVE c(x)");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].first, shell::Level::Warn);
  EXPECT_NE(warned[0].second.find("slow statement"), std::string::npos) << warned[0].second;

  const auto broken = records_with("SELEC 'broken'");
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_NE(broken[0].second.find("failed: error returned from database: (code: 1)"), std::string::npos);
}

}  // namespace
}  // namespace kerbelle::plugins::sql_test
