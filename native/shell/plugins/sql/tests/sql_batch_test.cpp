// A batch of statements is one transaction: everything or nothing, the first
// failure named by its own text and position, and concurrent batches of one
// file never meet SQLite's busy back-off.
#include <gtest/gtest.h>

#include <set>

#include "sql_fixture.hpp"

namespace kerbelle::plugins::sql_test {
namespace {

// Three statements run as one `execute` text, split only by semicolons. Because student_skill's
// key is (student, id), each concurrent batch below can reuse ids 0..99 as long as its student
// differs.
constexpr const char* schema =
    "CREATE TABLE classroom (id VARCHAR(36) PRIMARY KEY, name VARCHAR(255) NOT NULL, "
    "startYear INTEGER NOT NULL, archived BOOLEAN NOT NULL);"
    "CREATE TABLE classroom_skill (id VARCHAR(36) PRIMARY KEY, classroom VARCHAR(36) NOT NULL, "
    "parent VARCHAR(36), title VARCHAR(255) NOT NULL, depth INTEGER NOT NULL, options TEXT, "
    "FOREIGN KEY (classroom) REFERENCES classroom(id), FOREIGN KEY (parent) REFERENCES classroom_skill(id));"
    "CREATE TABLE student_skill (id VARCHAR(36), student VARCHAR(36) NOT NULL, parent VARCHAR(36), "
    "title VARCHAR(255) NOT NULL, depth INTEGER NOT NULL, data TEXT, position INTEGER DEFAULT 0, "
    "PRIMARY KEY (student, id))";

// $1..$3 bind in order from the statement's `values` array; `archived` is fixed at false so every
// case supplies just id, name and year.
constexpr const char* insert_classroom = "INSERT INTO classroom VALUES ($1, $2, $3, false)";
constexpr const char* insert_skill = "INSERT INTO classroom_skill VALUES ($1, $2, $3, $4, $5, $6)";

// Builds the {query, values} object that one entry of the `statements` list must be.
Json statement(const char* query, Json values) { return {{"query", query}, {"values", std::move(values)}}; }

// A classroom with a domain and a main skill below it.
Json classroom_batch(const std::string& id) {
  // Order matters: the "-d" skill references the classroom and the "-m" skill names "-d" as its
  // parent, so each insert depends on the one before it under the foreign keys; nullptr reaches
  // SQLite as NULL.
  return Json::array({statement(insert_classroom, {id, "Petite Section", 2026}),
                      statement(insert_skill, {id + "-d", id, nullptr, "Langage", 0, "{\"color\":\"#fff\"}"}),
                      statement(insert_skill, {id + "-m", id, id + "-d", "Oral", 1, nullptr})});
}

class SqlBatch : public SqlTest {
 protected:
  std::string load_schema() {
    const auto db = load();
    EXPECT_TRUE(execute(db, schema).ok);
    return db;
  }
  Outcome batch(const std::string& db, Json statements) {
    return call("batch", {{"db", db}, {"statements", std::move(statements)}});
  }
  // Reads the count through the alias `n`, from the single row the aggregate returns.
  std::int64_t count(const std::string& db, const char* table) {
    const auto r = select(db, std::string("SELECT count(*) AS n FROM ") + table);
    EXPECT_TRUE(r.ok) << r;
    return r.value[0]["n"].get<std::int64_t>();
  }
};

TEST_F(SqlBatch, RunsEveryStatementInOrderAndAnswersForEach) {
  const auto db = load_schema();
  // A fresh database, so the first skill row gets rowid 1 and the second rowid 2.
  const auto r = batch(db, classroom_batch("c1"));
  ASSERT_TRUE(r.ok) << r;
  ASSERT_EQ(r.value.size(), 3u);
  for (const auto& each : r.value) EXPECT_EQ(each["rowsAffected"], 1);
  EXPECT_EQ(r.value[2]["lastInsertId"], 2);  // the rowid of the second skill row
  EXPECT_EQ(count(db, "classroom"), 1);
  EXPECT_EQ(count(db, "classroom_skill"), 2);
  // A statement without values binds nothing; a list without statements does nothing.
  EXPECT_TRUE(batch(db, Json::array({{{"query", "DELETE FROM classroom_skill WHERE depth = 1"}}})).ok);
  // Only the depth-1 row, c1-m, matched the delete, leaving the depth-0 domain row.
  EXPECT_EQ(count(db, "classroom_skill"), 1);
  const auto empty = batch(db, Json::array());
  ASSERT_TRUE(empty.ok) << empty;
  EXPECT_EQ(empty.value, Json::array());
}

// `at` is both where `failing` is inserted into the batch and the `statement` index the error must
// report.
struct FailureCase {
  const char* name;
  std::size_t at;
  Json failing;
  const char* text;
};

TEST_F(SqlBatch, TheFirstFailureRollsBackEverythingAndIsNamedByItsOwnText) {
  const auto db = load_schema();
  const std::vector<FailureCase> cases = {
      {"missing parent", 2, statement(insert_skill, {"s", "c2", "none", "x", 1, nullptr}),
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"first statement", 0, statement(insert_classroom, {"c2", nullptr, 2026}),
       "error returned from database: (code: 1299) NOT NULL constraint failed: classroom.name"},
      {"syntax", 3, statement("INSRT 1", Json::array()),
       "error returned from database: (code: 1) near \"INSRT\": syntax error"},
      {"commit inside", 1, statement("COMMIT", Json::array()),
       "error returned from database: (code: 23) not authorized"},
      {"rollback inside", 3, statement("SELECT 1; ROLLBACK", Json::array()),
       "error returned from database: (code: 23) not authorized"},
      {"begin inside", 2, statement("BEGIN", Json::array()),
       "error returned from database: (code: 23) not authorized"},
  };
  for (const auto& c : cases) {
    Json statements = classroom_batch("c2");
    // Inserting shifts the later statements: at = 2 puts the missing-parent skill between "-d" and
    // "-m"; at = 3 appends it after all three.
    statements.insert(statements.begin() + static_cast<std::ptrdiff_t>(c.at), c.failing);
    // For at = 0 the classroom insert has moved to index 1, so erasing it leaves [NULL-name
    // classroom, skill -d, skill -m].
    if (c.at == 0) statements.erase(statements.begin() + 1);  // the failing insert stands for the classroom's
    // Transaction-control statements are expected to fail with "not authorized", so a batch cannot
    // end or nest its own transaction. In "rollback inside" the position is still 3, even though
    // ROLLBACK is the second statement within that text.
    const auto r = batch(db, statements);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.value, Json({{"message", c.text}, {"statement", c.at}})) << c.name;
    // Zero rows even though the statements before the failure had succeeded: the whole batch was
    // undone.
    EXPECT_EQ(count(db, "classroom"), 0) << c.name;
    EXPECT_EQ(count(db, "classroom_skill"), 0) << c.name;
  }
  // The connections were handed back without a transaction: a plain write stays.
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(execute(db, insert_classroom, {"c" + std::to_string(i), "x", 1}).ok);
  EXPECT_EQ(count(db, "classroom"), 12);
}

TEST_F(SqlBatch, RefusesWhatIsNotAListOfStatements) {
  const auto db = load_schema();
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json("SELECT 1"),
       "invalid args `statements` for command `batch`: invalid type: string \"SELECT 1\", expected a "
       "sequence"},
      {Json::array({"SELECT 1"}),
       "invalid args `statements[0]` for command `batch`: invalid type: string \"SELECT 1\", expected an "
       "object"},
      {Json::array({{{"query", "SELECT 1"}}, {{"values", Json::array()}}}),
       "invalid args `statements[1].query` for command `batch`: invalid type: null, expected a string"},
      {Json::array({{{"query", "SELECT 1"}, {"values", 3}}}),
       "invalid args `statements[0].values` for command `batch`: invalid type: integer `3`, expected a "
       "sequence"},
  };
  for (const auto& [statements, text] : cases) {
    const auto r = batch(db, statements);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, text);
  }
  // An unloaded handle is refused even for an empty list.
  const auto r = batch("sqlite:elsewhere.sqlite", Json::array());
  EXPECT_EQ(r.value, "database sqlite:elsewhere.sqlite not loaded");
}

class SqlBatchWithoutBusyWait : public SqlBatch {
 protected:
  // No busy wait at all: a batch that met another on SQLite's lock would fail.
  sql::PoolOptions options() const override {
    sql::PoolOptions o;
    // A zero busy timeout makes any lock conflict between two connections fail at once instead of
    // retrying.
    o.connection.busy_timeout = std::chrono::milliseconds(0);
    return o;
  }
};

TEST_F(SqlBatchWithoutBusyWait, ConcurrentBatchesOfOneFileWaitForEachOtherInTurn) {
  const auto db = load_schema();
  constexpr int batches = 30, rows = 100;
  std::vector<std::future<Outcome>> sent;
  for (int b = 0; b < batches; ++b) {
    Json statements = Json::array();
    for (int i = 0; i < rows; ++i) {
      // Each row's position is MAX(position)+1 at the moment it is inserted. Serialized batches
      // therefore get runs 0..99, 100..199 and so on, while interleaved ones would mix.
      statements.push_back(
          statement("INSERT INTO student_skill VALUES ($1, $2, NULL, 't', 2, NULL, "
                    "(SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill))",
                    {std::to_string(i), "p" + std::to_string(b)}));
    }
    // send returns a future without waiting, so all 30 batches are in flight together.
    sent.push_back(send("batch", {{"db", db}, {"statements", statements}}));
  }
  for (auto& f : sent) {
    const auto r = wait(f);
    EXPECT_TRUE(r.ok) << r;
  }
  // Each batch's positions are one unbroken run: no other batch wrote in between.
  const auto r = select(db,
                        "SELECT student, MIN(position) AS lo, MAX(position) AS hi, COUNT(*) AS n "
                        "FROM student_skill GROUP BY student");
  ASSERT_TRUE(r.ok) << r;
  ASSERT_EQ(r.value.size(), static_cast<std::size_t>(batches));
  std::set<std::int64_t> starts;
  for (const auto& row : r.value) {
    EXPECT_EQ(row["n"], rows);
    // hi - lo = 99 for 100 rows means the batch's positions are contiguous.
    EXPECT_EQ(row["hi"].get<std::int64_t>() - row["lo"].get<std::int64_t>(), rows - 1);
    starts.insert(row["lo"].get<std::int64_t>());
  }
  EXPECT_EQ(starts.size(), static_cast<std::size_t>(batches));
  // Requires more than one connection to have been busy at a time, so the runs cannot come merely
  // from the pool doing one request after another.
  EXPECT_GT(plugin().stats(db)->peak_busy, 1u);
}

}  // namespace
}  // namespace kerbelle::plugins::sql_test
