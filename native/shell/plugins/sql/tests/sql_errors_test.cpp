// What a page receives when a request cannot succeed, and that the pool
// serves the next request as before.
#include <gtest/gtest.h>

#include <fstream>

#include "sql_fixture.hpp"

namespace kerbelle::plugins::sql_test {
namespace {

// Each entry is executed on its own. IF NOT EXISTS lets the statements run against a file whose
// tables are already there.
constexpr const char* schema[] = {
    "CREATE TABLE IF NOT EXISTS settings (id VARCHAR(32) PRIMARY KEY, value TEXT)",
    "CREATE TABLE IF NOT EXISTS classroom (id VARCHAR(36) PRIMARY KEY, name VARCHAR(255) NOT NULL, "
    "startYear INTEGER NOT NULL, archived BOOLEAN NOT NULL)",
    "CREATE TABLE IF NOT EXISTS classroom_skill (id VARCHAR(36) PRIMARY KEY, classroom VARCHAR(36) NOT NULL, "
    "parent VARCHAR(36), title VARCHAR(255) NOT NULL, depth INTEGER NOT NULL, options TEXT, "
    "FOREIGN KEY (classroom) REFERENCES classroom(id), FOREIGN KEY (parent) REFERENCES classroom_skill(id))",
};

class SqlErrors : public SqlTest {
 protected:
  // Seeds one row per table: expect_usable counts the classroom row, "version twice" collides with
  // the settings row, and "delete referenced" hits d1's reference to c1.
  std::string load_schema() {
    const auto db = load();
    for (const char* s : schema) EXPECT_TRUE(execute(db, s).ok) << s;
    EXPECT_TRUE(execute(db, "INSERT INTO settings VALUES ('version', 2)").ok);
    EXPECT_TRUE(execute(db, "INSERT INTO classroom VALUES ('c1', 'MS', 2025, false)").ok);
    EXPECT_TRUE(execute(db, "INSERT INTO classroom_skill VALUES ('d1', 'c1', NULL, 'Langage', 0, NULL)").ok);
    return db;
  }

  void expect_usable(const std::string& db) {
    const auto r = select(db, "SELECT count(*) AS n FROM classroom");
    ASSERT_TRUE(r.ok) << r;
    EXPECT_EQ(r.value[0]["n"], 1);
  }
};

struct ErrorCase {
  const char* name;
  const char* query;
  Json values;
  const char* text;
};

TEST_F(SqlErrors, DatabaseErrorsCarryTheExtendedCodeAndMessage) {
  const auto db = load_schema();
  const std::vector<ErrorCase> cases = {
      {"syntax", "SELEC 1", Json::array(),
       "error returned from database: (code: 1) near \"SELEC\": syntax error"},
      {"missing table", "SELECT value FROM missing", Json::array(),
       "error returned from database: (code: 1) no such table: missing"},
      {"parent missing",
       "INSERT INTO classroom_skill VALUES ($1, 'c1', 'none', 'x', 1, NULL)",
       {"s1"},
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"classroom missing", "INSERT INTO classroom_skill VALUES ('s2', 'c9', NULL, 'x', 0, NULL)",
       Json::array(), "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"delete referenced",
       "DELETE FROM classroom WHERE id = $1",
       {"c1"},
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"version twice", "INSERT INTO settings VALUES ('version', 2)", Json::array(),
       "error returned from database: (code: 1555) UNIQUE constraint failed: settings.id"},
      {"name missing",
       "INSERT INTO classroom VALUES ($1, $2, 2025, 0)",
       {"c2", nullptr},
       "error returned from database: (code: 1299) NOT NULL constraint failed: classroom.name"},
      {"second statement fails", "SELECT 1; SELEC 2", Json::array(),
       "error returned from database: (code: 1) near \"SELEC\": syntax error"},
  };
  // Every case goes through both commands, which must give the same text, and expect_usable then
  // checks that the pool still answers after the failure.
  for (const auto& c : cases) {
    for (const char* command : {"execute", "select"}) {
      const auto r = call(command, {{"db", db}, {"query", c.query}, {"values", c.values}});
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.value, std::string(c.text)) << c.name << " (" << command << ")";
    }
    expect_usable(db);
  }
  // Nothing of the failed writes was kept.
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM classroom_skill").value[0]["n"], 1);
}

// The handle's file is never created, because refusing the request happens before anything opens
// it; "close" is refused the same way.
TEST_F(SqlErrors, HandlesThatWereNeverLoaded) {
  const std::string db = "sqlite:" + (root_ / "never.sqlite").string();
  for (const char* command : {"execute", "select", "close"}) {
    const auto r = call(command, {{"db", db}, {"query", "SELECT 1"}, {"values", Json::array()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "database " + db + " not loaded") << command;
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "never.sqlite"));
}

TEST_F(SqlErrors, ConnectionUrlsOtherThanSqlite) {
  // The scheme must be exactly lowercase "sqlite:"; a bare path, another scheme or an empty string
  // is rejected, echoing the url.
  for (const char* db : {"postgres://localhost/kerbelle", "data.sqlite", "SQLITE:data.sqlite", ""}) {
    const auto r = call("load", {{"db", db}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, std::string("invalid connection url: ") + db);
  }
}

TEST_F(SqlErrors, AFolderThatCannotHoldTheFileFailsTheLoadAndLeavesNoPool) {
  std::ofstream(root_ / "plain-file") << "not a folder";
  // The path runs through a regular file, so SQLite cannot open it.
  const std::string db = "sqlite:" + (root_ / "plain-file" / "data.sqlite").string();
  const auto r = call("load", {{"db", db}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "error returned from database: (code: 14) unable to open database file");
  // A failed load registers no pool: stats is empty and later requests see "not loaded".
  EXPECT_FALSE(plugin().stats(db).has_value());
  EXPECT_EQ(execute(db, "SELECT 1").value, "database " + db + " not loaded");
  // Another database still loads and works.
  expect_usable(load_schema());
}

TEST_F(SqlErrors, AFileThatIsNoDatabaseFailsTheLoad) {
  // 4096 bytes of text are not a valid database header, and the load already reports this instead
  // of the first query.
  std::ofstream(root_ / "notes.txt") << std::string(4096, 'x');
  const auto r = call("load", {{"db", "sqlite:" + (root_ / "notes.txt").string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "error returned from database: (code: 26) file is not a database");
}

TEST_F(SqlErrors, ArgumentsOfTheWrongShape) {
  const auto db = load();
  const auto not_list = call("execute", {{"db", db}, {"query", "SELECT 1"}, {"values", {{"a", 1}}}});
  EXPECT_EQ(not_list.value,
            "invalid args `values` for command `execute`: invalid type: map, expected a sequence");
  const auto no_query = call("select", {{"db", db}, {"values", Json::array()}});
  EXPECT_EQ(no_query.value,
            "invalid args `query` for command `select`: command select missing required key query");
  const auto no_db = call("load", Json::object());
  EXPECT_EQ(no_db.value, "invalid args `db` for command `load`: command load missing required key db");
  expect_usable(load_schema());
}

TEST_F(SqlErrors, AQueryEndsAtANulByte) {
  const auto db = load();
  // The explicit length 29 keeps the NUL and the text after it; only what precedes the NUL runs.
  const auto r = select(db, std::string("SELECT 1 AS a;\0 SELECT 2 AS b", 29));
  ASSERT_TRUE(r.ok) << r;
  EXPECT_EQ(r.value, Json::parse(R"([{"a":1}])"));
}

TEST_F(SqlErrors, TheConfigurationFolderIsCreatedAtEveryLoad) {
  // The fixture's configuration folder lies under root_, so removing it below is local to this
  // test.
  const auto config = root_ / "config" / "fr.kerbelle-app";
  load();
  EXPECT_TRUE(std::filesystem::is_directory(config));
  std::filesystem::remove_all(root_ / "config");
  // Same handle again, absolute path: the folder comes back anyway.
  load();
  EXPECT_TRUE(std::filesystem::is_directory(config));
  // A relative path lives in that folder.
  const auto r = call("load", {{"db", "sqlite:relative.sqlite"}});
  ASSERT_TRUE(r.ok) << r;
  // load answers with the handle as given, not with the resolved path.
  EXPECT_EQ(r.value, "sqlite:relative.sqlite");
  EXPECT_TRUE(std::filesystem::exists(config / "relative.sqlite"));
}

TEST_F(SqlErrors, AConfigurationFolderThatCannotBeMadeFailsTheLoad) {
  // A plain file at root_/config blocks the folder, failing even a load whose database path is
  // absolute.
  std::ofstream(root_ / "config") << "a file where the folder should be";
  const auto r = call("load", {{"db", "sqlite:" + (root_ / "data.sqlite").string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(
      r.value.get<std::string>().starts_with("unable to create the application configuration folder "))
      << r;
}

TEST_F(SqlErrors, HugeTextsAreStoredWhole) {
  const auto db = load();
  ASSERT_TRUE(execute(db, "CREATE TABLE t (v TEXT)").ok);
  // 20 << 20 = 20971520 characters. The tail via substr(v, -3) shows that the end came back, not
  // just the length.
  const std::string big(20 << 20, 'a');
  ASSERT_TRUE(execute(db, "INSERT INTO t VALUES ($1)", {big}).ok);
  const auto r = select(db, "SELECT length(v) AS n, substr(v, -3) AS tail FROM t");
  EXPECT_EQ(r.value, Json::parse(R"([{"n":20971520,"tail":"aaa"}])"));
}

class SqlLengthLimit : public SqlErrors {
 protected:
  sql::PoolOptions options() const override {
    sql::PoolOptions o;
    // 1 << 20 = 1048576 bytes per value: the 2 << 20 = 2097152-byte text below exceeds it, while
    // 1000 bytes stay within it.
    o.connection.max_value_bytes = 1 << 20;
    return o;
  }
};

TEST_F(SqlLengthLimit, ATextOverTheLimitIsRejectedAndThePoolGoesOn) {
  const auto db = load();
  ASSERT_TRUE(execute(db, "CREATE TABLE t (v TEXT)").ok);
  const auto r = execute(db, "INSERT INTO t VALUES ($1)", {std::string(2 << 20, 'a')});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "error returned from database: (code: 18) string or blob too big");
  // The next insert on the same pool succeeds and is the only row kept.
  ASSERT_TRUE(execute(db, "INSERT INTO t VALUES ($1)", {std::string(1000, 'b')}).ok);
  EXPECT_EQ(select(db, "SELECT length(v) AS n FROM t").value, Json::parse(R"([{"n":1000}])"));
}

}  // namespace
}  // namespace kerbelle::plugins::sql_test
