// What a pool's close leaves on the disk: however many connections are open,
// busy or idle, closing on their own, or in another pool of the same file,
// the write-ahead log is folded into the database and nothing stands beside
// it, so that the one file a teacher copies holds every committed change.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../pool.hpp"
#include "kerbelle/shell/log.hpp"

namespace kerbelle::plugins::sql_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Json;

// Every party waits here until all have come, or gives up after 30 s (a
// connection that failed to open never comes).
class Meeting {
 public:
  explicit Meeting(int parties) : left_(parties) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--left_ <= 0) cv_.notify_all();
    return cv_.wait_for(lock, 30s, [&] { return left_ <= 0; });
  }
  void arrive() {
    std::lock_guard lock(mutex_);
    if (--left_ <= 0) cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 30s, [&] { return left_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int left_;
};

constexpr int kBulkRows = 300;
const std::string kLongRead =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50000) SELECT count(*) AS n "
    "FROM c";
const std::string kLongWrite = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                               std::to_string(kBulkRows) +
                               ") INSERT INTO bulk (who, x) SELECT $1, zeroblob(100) FROM c";

// One round: `connections` open at once in the pool, `busy` of them running
// a statement (a long write or a long read, in turn) as close() is called,
// the others idle.
struct Round {
  int connections;
  int busy;
  bool idle_close_themselves;  // idle ones reach their idle time just then
  bool second_pool;            // another pool of the same file closes at the same time
};

Round round_of(int n) {
  const int connections = 2 + n % 7;
  return {connections, (n / 7) % (connections + 1), n % 3 == 0, n % 5 == 0};
}

std::string describe(int n, const Round& r) {
  std::ostringstream s;
  s << "round " << n << " (" << r.connections << " connections, " << r.busy << " busy"
    << (r.idle_close_themselves ? ", idle ones timing out" : "") << (r.second_pool ? ", a second pool" : "")
    << ")";
  return s.str();
}

// What the one file holds, read from a copy of it alone.
struct Content {
  std::set<int> items;
  std::set<int> bulk_writers;  // each with its kBulkRows rows, all or none
  std::string integrity;
};

Content read_alone(const fs::path& file, const fs::path& copy) {
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  Content c;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const auto each = [&](const char* sql, auto on_row) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW) on_row(st);
    sqlite3_finalize(st);
  };
  each("PRAGMA integrity_check",
       [&](sqlite3_stmt* st) { c.integrity = reinterpret_cast<const char*>(sqlite3_column_text(st, 0)); });
  each("SELECT n FROM item", [&](sqlite3_stmt* st) { c.items.insert(sqlite3_column_int(st, 0)); });
  each("SELECT who, count(*) FROM bulk GROUP BY who", [&](sqlite3_stmt* st) {
    EXPECT_EQ(sqlite3_column_int(st, 1), kBulkRows) << "writer " << sqlite3_column_int(st, 0);
    c.bulk_writers.insert(sqlite3_column_int(st, 0));
  });
  sqlite3_close(db);
  fs::remove(copy);
  return c;
}

class SqlCloseFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kerbelle-sql-close-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Runs `job` on the pool and waits for its end; false when it failed.
  static bool run(sql::Pool& pool, std::function<void(sql::Connection&)> job) {
    std::promise<bool> done;
    pool.submit({[&](sql::Connection& c) -> sql::Pool::Settle {
                   job(c);
                   return [&] { done.set_value(true); };
                 },
                 [&](const std::string& error) {
                   ADD_FAILURE() << error;
                   done.set_value(false);
                 }});
    return done.get_future().get();
  }

  static bool make_tables(sql::Pool& pool) {
    return run(pool, [](sql::Connection& c) {
      c.execute("CREATE TABLE item (n INTEGER); CREATE TABLE bulk (who INTEGER, x BLOB)", Json::array());
    });
  }

  static bool log_left(const fs::path& file) {
    return fs::exists(file.string() + "-wal") || fs::exists(file.string() + "-shm");
  }

  fs::path root_;
};

// A pool dropped without a close (a queued close of the page's dropped at the
// exit) finishes what was sent to it, and closes whole.
TEST_F(SqlCloseFolder, APoolDroppedUnclosedFinishesTheRequestsSentAndLeavesNoLog) {
  const fs::path file = root_ / "data.sqlite";
  constexpr int kWrites = 40;
  std::atomic<int> answered = 0;
  {
    sql::Pool pool(file, {});
    ASSERT_TRUE(make_tables(pool));
    for (int n = 0; n < kWrites; ++n) {
      pool.submit({[n, &answered](sql::Connection& c) -> sql::Pool::Settle {
                     c.execute("INSERT INTO item (n) VALUES ($1)", Json::array({n}));
                     return [&answered] { ++answered; };
                   },
                   [](const std::string& error) { ADD_FAILURE() << error; }});
    }
  }
  EXPECT_EQ(answered, kWrites);
  EXPECT_FALSE(log_left(file));
  EXPECT_EQ(read_alone(file, root_ / "copy.sqlite").items.size(), static_cast<std::size_t>(kWrites));
}

// Another program that has the file open keeps SQLite from removing the log
// at the last close; the changes are in the file all the same, and the log
// says why the side files stay.
TEST_F(SqlCloseFolder, WithTheFileOpenElsewhereTheLogStaysButTheFileAloneHoldsTheChanges) {
  const fs::path file = root_ / "data.sqlite";
  std::mutex mutex;
  std::vector<std::string> warnings;
  shell::install_log_sink([&](shell::Level level, const std::string& line) {
    std::lock_guard lock(mutex);
    if (level == shell::Level::Warn) warnings.push_back(line);
  });
  sqlite3* other = nullptr;
  {
    sql::Pool pool(file, {});
    ASSERT_TRUE(make_tables(pool));
    ASSERT_TRUE(run(pool, [](sql::Connection& c) {
      for (int n = 0; n < 5; ++n) c.execute("INSERT INTO item (n) VALUES ($1)", Json::array({n}));
    }));
    // A reader that has read and now merely keeps the file open, as a database browser does.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM item", nullptr, nullptr, nullptr), SQLITE_OK);
    pool.close(false);
  }
  shell::install_log_sink(nullptr);
  EXPECT_TRUE(fs::exists(file.string() + "-wal"));
  EXPECT_EQ(read_alone(file, root_ / "copy.sqlite").items, (std::set<int>{0, 1, 2, 3, 4}));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("the write-ahead log stays beside"), std::string::npos) << warnings[0];
  // The other program's own close, the last, folds it.
  sqlite3_close(other);
  EXPECT_FALSE(log_left(file));
}

class SqlClose : public SqlCloseFolder, public ::testing::WithParamInterface<bool> {
 protected:
  static sql::PoolOptions options(const Round& r) {
    sql::PoolOptions o;
    o.max_connections = static_cast<std::size_t>(r.connections);
    if (r.idle_close_themselves) o.idle_timeout = 1ms;
    return o;
  }
};

TEST_P(SqlClose, NoLogIsLeftAndTheFileAloneHoldsEveryCommittedChange) {
  const bool abort = GetParam();
  constexpr int kRounds = 140;
  std::vector<std::string> left_a_log, lost_data;
  for (int n = 0; n < kRounds; ++n) {
    const Round r = round_of(n);
    const fs::path folder = root_ / std::to_string(n);
    fs::create_directory(folder);
    const fs::path file = folder / "data.sqlite";
    sql::Pool pool(file, options(r));
    ASSERT_TRUE(make_tables(pool));
    std::optional<sql::Pool> second;
    if (r.second_pool) second.emplace(file, options(r));
    const int parties = r.connections + (second ? 2 : 0);

    std::mutex committed_mutex;
    std::set<int> committed_items, committed_bulk;
    Meeting all_open(parties), all_started(parties);
    // Each job keeps its connection until every connection is open, so that
    // the pool holds `connections` at once.
    const auto job = [&](int who, bool long_write, bool long_read) {
      return sql::Pool::Job{[&, who, long_write, long_read](sql::Connection& c) -> sql::Pool::Settle {
                              c.execute("INSERT INTO item (n) VALUES ($1)", Json::array({who}));
                              {
                                std::lock_guard lock(committed_mutex);
                                committed_items.insert(who);
                              }
                              all_open.arrive_and_wait();
                              all_started.arrive();
                              try {
                                if (long_write) {
                                  c.execute(kLongWrite, Json::array({who}));
                                  std::lock_guard lock(committed_mutex);
                                  committed_bulk.insert(who);
                                } else if (long_read) {
                                  c.select(kLongRead, Json::array());
                                }
                              } catch (const sql::SqlError&) {
                                // Interrupted by an aborting close: it was never committed.
                              }
                              return nullptr;
                            },
                            [&](const std::string& error) {
                              ADD_FAILURE() << describe(n, r) << ": " << error;
                              all_open.arrive();
                              all_started.arrive();
                            }};
    };
    for (int who = 0; who < r.connections; ++who) {
      const bool busy = who < r.busy;
      pool.submit(job(who, busy && who % 2 == 0, busy && who % 2 == 1));
    }
    if (second) {
      for (int who = 100; who < 102; ++who) second->submit(job(who, who == 100, false));
    }
    ASSERT_TRUE(all_started.wait()) << describe(n, r);

    std::thread other;
    if (second) other = std::thread([&] { second->close(abort); });
    pool.close(abort);
    if (other.joinable()) other.join();

    if (log_left(file)) left_a_log.push_back(describe(n, r));
    const Content content = read_alone(file, root_ / "copy.sqlite");
    EXPECT_EQ(content.integrity, "ok") << describe(n, r);
    if (content.items != committed_items || content.bulk_writers != committed_bulk)
      lost_data.push_back(describe(n, r));
    // Finishing, every long write is committed; aborting, some may be interrupted.
    if (!abort) {
      EXPECT_EQ(committed_bulk.size(), static_cast<std::size_t>((r.busy + 1) / 2 + (second ? 1 : 0)))
          << describe(n, r);
    }
  }
  const auto listed = [](const std::vector<std::string>& rounds) {
    std::string s;
    for (const auto& r : rounds) s += "\n  " + r;
    return s;
  };
  EXPECT_TRUE(left_a_log.empty()) << left_a_log.size() << " of " << kRounds
                                  << " rounds left data.sqlite-wal or -shm:" << listed(left_a_log);
  EXPECT_TRUE(lost_data.empty()) << lost_data.size() << " of " << kRounds
                                 << " rounds left committed changes out of data.sqlite:" << listed(lost_data);
}

INSTANTIATE_TEST_SUITE_P(Ways, SqlClose, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Aborting" : "FinishingRequests"; });

}  // namespace
}  // namespace kerbelle::plugins::sql_test
