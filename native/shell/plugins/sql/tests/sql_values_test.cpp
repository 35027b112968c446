// Placeholders, binding by JSON type and reading by storage class.
#include <gtest/gtest.h>

#include "sql_fixture.hpp"

namespace kerbelle::plugins::sql_test {
namespace {

// No override, so every test here runs with the default pool options.
class SqlValues : public SqlTest {};

// values is the JSON list sent with the query; row is the single row expected back.
struct PlaceholderCase {
  const char* name;
  const char* query;
  Json values;
  Json row;
};

// Worked example from the cases: in "SELECT $2 AS a, $1 AS b" with ["one","two"], $2 takes the
// second value and $1 the first. Numbers past the list, including one too big for any integer,
// read as null, not as an error. In the named case the test expects @$2 to take the first value,
// $2 the second, and :$1, being third, null.
TEST_F(SqlValues, PlaceholdersStandForTheNthValue) {
  const auto db = load();
  const std::vector<PlaceholderCase> cases = {
      {"dollar twice", "SELECT $1 AS a, $1 AS b", {"x"}, {{"a", "x"}, {"b", "x"}}},
      {"dollar 2 before 1", "SELECT $2 AS a, $1 AS b", {"one", "two"}, {{"a", "two"}, {"b", "one"}}},
      {"question 2 before 1", "SELECT ?2 AS a, ?1 AS b", {"one", "two"}, {{"a", "two"}, {"b", "one"}}},
      {"both forms mixed",
       "SELECT $2 AS a, ?1 AS b, $1 AS c, ?2 AS d",
       {"one", "two"},
       {{"a", "two"}, {"b", "one"}, {"c", "one"}, {"d", "two"}}},
      {"beyond the list",
       "SELECT $3 AS a, ?9 AS b, $1 AS c",
       {"x"},
       {{"a", nullptr}, {"b", nullptr}, {"c", "x"}}},
      {"empty list", "SELECT $1 AS a", Json::array(), {{"a", nullptr}}},
      {"number past any list", "SELECT $99999999999999999999999 AS a", {"x"}, {{"a", nullptr}}},
      {"anonymous in order", "SELECT ? AS a, ? AS b", {"x", "y"}, {{"a", "x"}, {"b", "y"}}},
      // Only real placeholders count: not in literals, quoted names, comments or bare names.
      {"look-alikes",
       "SELECT '$2' AS a, \"$2\" AS \"$2\", $2 AS a$2 /* $1 */ -- $1",
       {"one", "two"},
       {{"a", "$2"}, {"$2", "$2"}, {"a$2", "two"}}},
      // "@$2" and ":$2" are names of their own, counted by position.
      {"named with a dollar",
       "SELECT @$2 AS a, $2 AS b, :$1 AS c",
       {"one", "two"},
       {{"a", "one"}, {"b", "two"}, {"c", nullptr}}},
  };
  for (const auto& c : cases) {
    const auto r = select(db, c.query, c.values);
    ASSERT_TRUE(r.ok) << c.name << ": " << r;
    EXPECT_EQ(r.value, Json::array({c.row})) << c.name;
  }
}

TEST_F(SqlValues, IdentifierFirstInValuesUpdatesTheRightRow) {
  const auto db = load();
  ASSERT_TRUE(
      execute(db, "CREATE TABLE classroom (id VARCHAR(36) PRIMARY KEY, archived BOOLEAN NOT NULL)").ok);
  ASSERT_TRUE(execute(db, "INSERT INTO classroom VALUES ('a', 0), ('b', 0)").ok);
  // The id is first in the list even though $2 appears first in the text, so only row b changes
  // and rowsAffected is 1.
  const auto r = execute(db, "UPDATE classroom SET archived = $2 WHERE id = $1", {"b", 1});
  ASSERT_TRUE(r.ok) << r;
  EXPECT_EQ(r.value["rowsAffected"], 1);
  const auto rows = select(db, "SELECT id, archived FROM classroom ORDER BY id");
  EXPECT_EQ(rows.value, Json::parse(R"([{"id":"a","archived":0},{"id":"b","archived":1}])"));
}

struct BindCase {
  const char* name;
  Json value;
  const char* storage;  // typeof() of the bound value
  Json read;            // what comes back from a column without affinity
};

// typeof($1) shows the storage class of the bound value. Every number binds as REAL, even 2025;
// booleans bind as the text true or false; lists and objects bind as their JSON text, with object
// keys kept in the page's order.
TEST_F(SqlValues, ValuesBindByTheirJsonType) {
  const auto db = load();
  const std::vector<BindCase> cases = {
      {"null", nullptr, "null", nullptr},
      {"text", "école", "text", "école"},
      {"empty text", "", "text", ""},
      {"integral number", 2025, "real", 2025.0},
      {"fraction", 1.5, "real", 1.5},
      {"negative", -3, "real", -3.0},
      {"true", true, "text", "true"},
      {"false", false, "text", "false"},
      {"list", Json::parse(R"([1,"a",null])"), "text", R"([1,"a",null])"},
      // Its keys in the order the page wrote them.
      {"object", Json::parse(R"({"valid":true,"comment":"très bien"})"), "text",
       R"({"valid":true,"comment":"très bien"})"},
  };
  for (const auto& c : cases) {
    const auto r = select(db, "SELECT typeof($1) AS storage, $1 AS value", {c.value});
    ASSERT_TRUE(r.ok) << c.name << ": " << r;
    EXPECT_EQ(r.value[0]["storage"], c.storage) << c.name;
    EXPECT_EQ(r.value[0]["value"], c.read) << c.name;
    // A number always comes back a REAL here: no column affinity turns it into an integer.
    if (c.value.is_number()) {
      EXPECT_TRUE(r.value[0]["value"].is_number_float()) << c.name;
    }
  }
}

// SQLite's column affinity decides the stored class. INTEGER and BOOLEAN, which has NUMERIC
// affinity, turn the real 2025.0 into the integer 2025. REAL keeps a real, TEXT stores "2025.0",
// and the untyped column n keeps the REAL as bound.
TEST_F(SqlValues, DeclaredTypesDecideHowANumberIsStored) {
  const auto db = load();
  ASSERT_TRUE(execute(db, "CREATE TABLE t (i INTEGER, b BOOLEAN, r REAL, s TEXT, n)").ok);
  ASSERT_TRUE(execute(db, "INSERT INTO t VALUES ($1, $1, $1, $1, $1)", {2025}).ok);
  ASSERT_TRUE(execute(db, "INSERT INTO t VALUES ($1, $2, $1, $1, $1)", {2.5, 1}).ok);
  const auto r =
      select(db,
             "SELECT i, typeof(i) AS ti, b, typeof(b) AS tb, r, typeof(r) AS tr, s, n, typeof(n) AS tn "
             "FROM t ORDER BY rowid");
  ASSERT_TRUE(r.ok) << r;
  const auto& first = r.value[0];
  EXPECT_EQ(first["ti"], "integer");
  EXPECT_TRUE(first["i"].is_number_integer());
  EXPECT_EQ(first["i"], 2025);
  EXPECT_EQ(first["tb"], "integer");
  EXPECT_EQ(first["b"], 2025);
  EXPECT_EQ(first["tr"], "real");
  EXPECT_TRUE(first["r"].is_number_float());
  EXPECT_EQ(first["s"], "2025.0");
  EXPECT_EQ(first["tn"], "real");
  const auto& second = r.value[1];
  EXPECT_EQ(second["ti"], "real");  // not integral: stays a REAL even in an INTEGER column
  EXPECT_EQ(second["i"], 2.5);
  // A flag bound as 1 reads back as the number 1, never as a boolean.
  EXPECT_TRUE(second["b"].is_number_integer());
  EXPECT_EQ(second["b"], 1);
}

// Integers come back as JSON integers even past 2^53: 9007199254740993 is 2^53 + 1, which a double
// cannot hold. Blobs come back as arrays of byte values, and an empty blob as an empty array.
TEST_F(SqlValues, ColumnsReadByStorageClass) {
  const auto db = load();
  const auto r = select(db,
                        "SELECT 42 AS i, 9007199254740993 AS big, 4.5 AS r, 'Août' AS t, x'00ff10' AS b, "
                        "x'' AS empty_blob, NULL AS n, CAST(x'61ff62' AS TEXT) AS broken_text");
  ASSERT_TRUE(r.ok) << r;
  const auto& row = r.value[0];
  EXPECT_TRUE(row["i"].is_number_integer());
  EXPECT_EQ(row["i"], 42);
  EXPECT_EQ(row["big"].get<std::int64_t>(), 9007199254740993);
  EXPECT_TRUE(row["r"].is_number_float());
  EXPECT_EQ(row["r"], 4.5);
  EXPECT_EQ(row["t"], "Août");
  EXPECT_EQ(row["b"], Json::array({0, 255, 16}));
  EXPECT_EQ(row["empty_blob"], Json::array());
  EXPECT_TRUE(row["n"].is_null());
  // Bytes that are not UTF-8 must not make the reply unserialisable.
  EXPECT_EQ(row["broken_text"],
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_NO_THROW((void)r.value.dump());
}

TEST_F(SqlValues, RowsKeepTheirOrderAndAliases) {
  const auto db = load();
  // Without ORDER BY, rows arrive in the order SQLite yields them (3, 1, 2 here), and the alias
  // valeur becomes the key.
  const auto r = select(db, "WITH x(v) AS (VALUES (3), (1), (2)) SELECT v AS valeur FROM x");
  ASSERT_TRUE(r.ok) << r;
  EXPECT_EQ(r.value, Json::parse(R"([{"valeur":3},{"valeur":1},{"valeur":2}])"));
  const auto none = select(db, "SELECT 1 AS a WHERE 0");
  EXPECT_EQ(none.value, Json::array());
}

// Each step reports only its own request. Inserting three rows into an empty table gives
// lastInsertId 3, and the explicit id gives 10. The UPDATE touches ids 2, 3 and 10, so affected is
// 3 with lastInsertId 0. An empty query or a comment alone runs nothing and reports zeros.
TEST_F(SqlValues, ExecuteReportsItsOwnCounts) {
  const auto db = load();
  struct Step {
    const char* query;
    std::int64_t affected, last_id;
  };
  const std::vector<Step> steps = {
      {"CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)", 0, 0},
      {"INSERT INTO t (v) VALUES ('a'), ('b'), ('c')", 3, 3},
      {"INSERT INTO t (id, v) VALUES (10, 'd')", 1, 10},
      // No insert in this request: an earlier one's row id is not reported.
      {"UPDATE t SET v = 'z' WHERE id > 1", 3, 0},
      {"SELECT * FROM t", 0, 0},
      {"DELETE FROM t WHERE id = 10", 1, 0},
      {"", 0, 0},
      {"-- only a comment", 0, 0},
  };
  for (const auto& s : steps) {
    const auto r = execute(db, s.query);
    ASSERT_TRUE(r.ok) << s.query << ": " << r;
    EXPECT_EQ(r.value, Json({{"rowsAffected", s.affected}, {"lastInsertId", s.last_id}})) << s.query;
  }
}

// One request runs BEGIN, both inserts and COMMIT on one connection. rowsAffected sums the two
// inserts to 2, and a select of two statements concatenates their rows in order.
TEST_F(SqlValues, SeveralStatementsInOneRequestRunInOrderOnOneConnection) {
  const auto db = load();
  ASSERT_TRUE(execute(db, "CREATE TABLE t (id TEXT PRIMARY KEY)").ok);
  const auto r =
      execute(db, "BEGIN; INSERT INTO t VALUES ($1); INSERT INTO t VALUES ($2); COMMIT;", {"a", "b"});
  ASSERT_TRUE(r.ok) << r;
  EXPECT_EQ(r.value["rowsAffected"], 2);
  const auto rows = select(db, "SELECT id FROM t ORDER BY id; SELECT count(*) AS n FROM t");
  EXPECT_EQ(rows.value, Json::parse(R"([{"id":"a"},{"id":"b"},{"n":2}])"));
}

// The second 'a' breaks the primary key (code 1555), and nothing of the transaction stays.
// Requests that end inside BEGIN or a SAVEPOINT fail with open_transaction_text, and a select that
// leaves BEGIN open fails too. The count staying 0 shows the 'b' rows were rolled back.
TEST_F(SqlValues, AFailedTransactionLeavesNothingAndNoOpenTransaction) {
  const auto db = load();
  ASSERT_TRUE(execute(db, "CREATE TABLE t (id TEXT PRIMARY KEY)").ok);
  const auto r = execute(db, "BEGIN; INSERT INTO t VALUES ('a'); INSERT INTO t VALUES ('a'); COMMIT;");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.value, "error returned from database: (code: 1555) UNIQUE constraint failed: t.id");
  // A request that leaves a transaction open keeps nothing of it, and says so.
  for (const char* open : {"BEGIN; INSERT INTO t VALUES ('b')", "SAVEPOINT s; INSERT INTO t VALUES ('b');"}) {
    const auto left_open = execute(db, open);
    EXPECT_FALSE(left_open.ok) << open;
    EXPECT_EQ(left_open.value, sql::open_transaction_text) << open;
  }
  EXPECT_FALSE(select(db, "BEGIN; SELECT 1 AS one").ok);
  EXPECT_EQ(select(db, "SELECT count(*) AS n FROM t").value, Json::parse(R"([{"n":0}])"));
  // The connection is back in autocommit: a plain write sticks and BEGIN works again.
  ASSERT_TRUE(execute(db, "INSERT INTO t VALUES ('c')").ok);
  // A full BEGIN and COMMIT in one request works again, so no transaction was left open on the
  // connection that refused the earlier requests.
  ASSERT_TRUE(execute(db, "BEGIN; INSERT INTO t VALUES ('d'); COMMIT").ok);
  EXPECT_EQ(select(db, "SELECT id FROM t ORDER BY id").value, Json::parse(R"([{"id":"c"},{"id":"d"}])"));
}

}  // namespace
}  // namespace kerbelle::plugins::sql_test
