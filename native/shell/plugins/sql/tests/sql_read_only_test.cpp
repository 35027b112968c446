// A folder that turns read-only and back (a disk remounted read-only, a key's
// switch): no connection opened meanwhile may outlive the fault.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "scoped_mount.hpp"
#include "sql_fixture.hpp"

namespace kerbelle::plugins::sql_test {
namespace {

using namespace std::chrono_literals;
using testing::ScopedMount;

const std::string read_only_text =
    "error returned from database: (code: 8) attempt to write a readonly database";

class SqlReadOnly : public SqlTest {
 protected:
  sql::PoolOptions options() const override {
    sql::PoolOptions o;
    o.connection.busy_timeout = 30s;  // writers wait for the test's lock to go
    return o;
  }
  void SetUp() override {
    // Before the shell starts its threads, which would forbid a namespace.
    namespaces_ = testing::enter_mount_namespace(why_);
    SqlTest::SetUp();
    folder_ = root_ / "data";
    std::filesystem::create_directories(folder_);
  }
  std::string load_items() {
    const auto r = call("load", {{"db", db()}});
    EXPECT_TRUE(r.ok) << r;
    EXPECT_TRUE(execute(db(), "CREATE TABLE item (id INTEGER NOT NULL)").ok);
    return db();
  }
  std::string db() const { return "sqlite:" + (folder_ / "data.sqlite").string(); }
  std::filesystem::path file() const { return folder_ / "data.sqlite"; }
  sql::PoolStats stats() { return plugin().stats(db()).value_or(sql::PoolStats{}); }

  // Writes sent together while a lock holds them, so that each pooled connection takes one.
  std::vector<Outcome> writes_at_once(int first, int count) {
    std::vector<std::future<Outcome>> pending;
    {
      WriteLock lock(file());
      for (int i = first; i < first + count; ++i) {
        pending.push_back(
            send("execute", {{"db", db()}, {"query", "INSERT INTO item VALUES ($1)"}, {"values", {i}}}));
      }
      EXPECT_TRUE(eventually([&] { return stats().busy == std::min<std::size_t>(count, 10); }));
    }
    std::vector<Outcome> out;
    out.reserve(pending.size());
    for (auto& f : pending) out.push_back(wait(f));
    return out;
  }

  bool namespaces_ = false;
  std::string why_;
  std::filesystem::path folder_;
};

TEST_F(SqlReadOnly, ConnectionsOpenedWhileTheFolderIsReadOnlyAreNotKept) {
  if (!namespaces_) GTEST_SKIP() << why_;
  const auto db = load_items();
  {
    WriteLock lock(file());
    auto view = ScopedMount::read_only_view(folder_);
    if (!view.ok()) GTEST_SKIP() << "read-only mount not permitted: " << view.error();
    // The one open connection waits for the lock; the others are opened through the read-only view.
    std::vector<std::future<Outcome>> pending;
    pending.reserve(6);
    for (int i = 0; i < 6; ++i) {
      pending.push_back(
          send("execute", {{"db", db}, {"query", "INSERT INTO item VALUES ($1)"}, {"values", {i}}}));
    }
    // Every opening has ended: each worker left holds a connection.
    ASSERT_TRUE(eventually([&] {
      const auto s = stats();
      return s.threads == s.connections;
    }));
    view.unmount();
    lock.release();
    for (auto& f : pending) {
      const auto r = wait(f);
      EXPECT_TRUE(r.ok) << r;
    }
  }
  // Write access is back: every write succeeds, whichever connection takes it.
  int next = 6;
  for (int round = 0; round < 3; ++round, next += 10) {
    for (const auto& r : writes_at_once(next, 10)) EXPECT_TRUE(r.ok) << r;
  }
  for (int i = 0; i < 5; ++i, ++next) {
    const auto r = execute(db, "INSERT INTO item VALUES ($1)", {next});
    EXPECT_TRUE(r.ok) << r;
  }
  EXPECT_EQ(select(db, "SELECT count(DISTINCT id) AS n FROM item").value[0]["n"], next);
}

TEST_F(SqlReadOnly, ALoadInAReadOnlyFolderFailsAndALaterOneWrites) {
  if (!namespaces_) GTEST_SKIP() << why_;
  {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &h), SQLITE_OK);
    // A file the program made: in WAL mode, its side files gone with the last connection.
    ASSERT_EQ(sqlite3_exec(h, "PRAGMA journal_mode = WAL; CREATE TABLE item (id INTEGER NOT NULL)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
  }
  {
    auto view = ScopedMount::read_only_view(folder_);
    if (!view.ok()) GTEST_SKIP() << "read-only mount not permitted: " << view.error();
    const auto r = call("load", {{"db", db()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, read_only_text);
    EXPECT_FALSE(plugin().stats(db()).has_value());
  }
  ASSERT_TRUE(call("load", {{"db", db()}}).ok);
  for (const auto& r : writes_at_once(0, 10)) EXPECT_TRUE(r.ok) << r;
  EXPECT_EQ(select(db(), "SELECT count(*) AS n FROM item").value[0]["n"], 10);
}

TEST_F(SqlReadOnly, AConnectionThatRefusedAWriteIsReplacedAtTheNextRequest) {
  const auto db = load_items();
  // A connection told to refuse writes answers SQLITE_READONLY, as one cut off from its files would.
  ASSERT_TRUE(execute(db, "PRAGMA query_only = 1").ok);
  EXPECT_EQ(execute(db, "INSERT INTO item VALUES (1)").value, read_only_text);
  for (int i = 2; i <= 4; ++i) {
    const auto r = execute(db, "INSERT INTO item VALUES ($1)", {i});
    EXPECT_TRUE(r.ok) << r;
  }
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM item").value[0]["n"], 3);
  EXPECT_EQ(stats().opened, 2u);
  EXPECT_EQ(stats().connections, 1u);
}

}  // namespace
}  // namespace kerbelle::plugins::sql_test
