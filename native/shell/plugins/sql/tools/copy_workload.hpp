/*
 * Builds a benchmark as SQL text plus JSON values, then runs it straight through SQLite.
 * copy_workload makes the setup statements (schema, one classroom, its skill tree, the pupils) and
 * the timed copies, one INSERT per pupil per tree node. DirectDatabase runs each Statement on one
 * connection. time_statements measures any runner by wall clock and process CPU time. run_direct
 * runs setup untimed on a fresh file, then times the copies; order matters because foreign keys
 * are on and copies reference rows that setup creates.
 */
#pragma once
// The statements the front end sends to create a classroom from a model and
// give each new pupil a copy of its tree, and the same statements run
// straight through SQLite's C API, for the benchmarks.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace kerbelle::sql_workload {

using Json = nlohmann::json;

struct Statement {
  std::string sql;
  // Element i binds to parameter i + 1, so a statement with no parameters keeps the empty array
  // and binds nothing.
  Json values = Json::array();
};

struct Workload {
  std::vector<Statement> setup;   // schema, classroom tree, pupils' rows
  std::vector<Statement> copies;  // the timed part: every pupil's tree, row by row
};

// student_skill is keyed by (student, id), so every pupil's copy can reuse the classroom skill's
// id unchanged.
inline const char* const schema[] = {
    "CREATE TABLE IF NOT EXISTS settings (id VARCHAR(32) PRIMARY KEY, value TEXT)",
    "CREATE TABLE IF NOT EXISTS classroom (id VARCHAR(36) PRIMARY KEY, name VARCHAR(255) NOT NULL, "
    "startYear INTEGER NOT NULL, archived BOOLEAN NOT NULL)",
    "CREATE TABLE IF NOT EXISTS classroom_skill (id VARCHAR(36) PRIMARY KEY, classroom VARCHAR(36) NOT NULL, "
    "parent VARCHAR(36), title VARCHAR(255) NOT NULL, depth INTEGER NOT NULL, options TEXT, "
    "FOREIGN KEY (classroom) REFERENCES classroom(id), FOREIGN KEY (parent) REFERENCES classroom_skill(id))",
    "CREATE TABLE IF NOT EXISTS student (id VARCHAR(36) PRIMARY KEY, classroom VARCHAR(36) NOT NULL, "
    "name VARCHAR(255) NOT NULL, evaluation TEXT, FOREIGN KEY (classroom) REFERENCES classroom(id))",
    "CREATE TABLE IF NOT EXISTS student_skill (id VARCHAR(36), student VARCHAR(36) NOT NULL, "
    "parent VARCHAR(36), title VARCHAR(255) NOT NULL, depth INTEGER NOT NULL, data TEXT, "
    "position INTEGER DEFAULT 0, FOREIGN KEY (student) REFERENCES student(id), PRIMARY KEY (student, id))",
};

// position is one more than the largest position in the whole table, or 0 when it is empty, so
// rows are numbered 0, 1, 2… in insert order across all pupils.
inline constexpr const char* copy_statement =
    "INSERT INTO student_skill VALUES ($1, $2, $3, $4, $5, $6, "
    "(SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill))";

// kind fills the first group and n the last, zero-padded: uuid(2, 10) gives
// "00000002-0000-4000-8000-00000000000a", 36 characters plus the terminator. Distinct kinds keep
// classroom, skill and pupil ids apart.
inline std::string uuid(unsigned kind, unsigned n) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", kind, n);
  return text;
}

// A tree of domains, each with 4 main skills of 5 skills, cut at `skills` rows.
inline Workload copy_workload(unsigned pupils = 28, unsigned skills = 150) {
  Workload w;
  for (const char* s : schema) w.setup.push_back({s});
  w.setup.push_back({"INSERT INTO settings VALUES ('version', 2)"});
  const std::string classroom = uuid(1, 0);
  w.setup.push_back(
      {"INSERT INTO classroom VALUES ($1, $2, $3, false)", {classroom, "Moyenne Section", 2025}});

  struct Node {
    std::string id;
    Json parent, options;
    std::string title;
    int depth;
  };
  std::vector<Node> tree;
  // Ids follow insertion order, uuid(2, 0), uuid(2, 1)…, and the returned id becomes the
  // children's parent value.
  const auto add = [&](Json parent, int depth, Json options) {
    const auto n = static_cast<unsigned>(tree.size());
    tree.push_back(
        {uuid(2, n), std::move(parent), std::move(options), "Compétence " + std::to_string(n), depth});
    return tree.back().id;
  };
  // A full domain is 1 + 4 × (1 + 5) = 25 rows, so the default 150 gives exactly six domains. With
  // skills = 30, the second domain stops after its first main skill and three skills; with 0, the
  // tree and the copies are empty.
  while (tree.size() < skills) {
    // The options are a JSON string, not an object, so they bind as text.
    const auto domain = add(nullptr, 0, R"({"color":"#1976d2","icon":"fa-solid fa-book"})");
    for (int m = 0; m < 4 && tree.size() < skills; ++m) {
      const auto main_skill = add(domain, 1, nullptr);
      for (int s = 0; s < 5 && tree.size() < skills; ++s) add(main_skill, 2, nullptr);
    }
  }
  // Parents always come before their children, so each foreign key to a parent is already
  // satisfied when the row is inserted.
  for (const auto& n : tree) {
    w.setup.push_back({"INSERT INTO classroom_skill VALUES ($1, $2, $3, $4, $5, $6)",
                       {n.id, classroom, n.parent, n.title, n.depth, n.options}});
  }

  const std::string default_result = R"({"comment":"","obtainingMonth":"","valid":false,"picture":""})";
  for (unsigned p = 0; p < pupils; ++p) {
    const std::string pupil = uuid(3, p);
    w.setup.push_back({"INSERT INTO student VALUES ($1, $2, $3, $4)",
                       {pupil, classroom, "Élève " + std::to_string(p), ""}});
    for (const auto& n : tree) {
      // Domains copy their options, leaves get the default result, and main skills get NULL.
      const Json data = n.depth == 0 ? n.options : n.depth == 2 ? Json(default_result) : Json(nullptr);
      // pupils × tree rows statements, 28 × 150 = 4200 by default.
      w.copies.push_back({copy_statement, {n.id, pupil, n.parent, n.title, n.depth, data}});
    }
  }
  return w;
}

// ---- The same statements straight through the C API ----

class DirectDatabase {
 public:
  // The settings the SQL plugin gives its connections (SQLite's default
  // synchronous level, FULL, stays).
  explicit DirectDatabase(const std::filesystem::path& file) {
    // On failure fail() reports db_'s message when SQLite returned a handle, otherwise "out of
    // memory".
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      fail();
    }
    // A locked database is retried for up to 5000 ms before returning SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
    if (sqlite3_exec(db_, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      fail();
    }
  }
  ~DirectDatabase() { sqlite3_close_v2(db_); }
  DirectDatabase(const DirectDatabase&) = delete;
  DirectDatabase& operator=(const DirectDatabase&) = delete;

  // Prepared, bound, stepped and finalized, in autocommit, as the plugin does.
  // The workload's "$N" appear in order, so SQLite's own numbering fits.
  void run(const Statement& s) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, s.sql.c_str(), static_cast<int>(s.sql.size()), &st, nullptr) != SQLITE_OK)
      fail();
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      const Json& v = s.values[i];
      const int index = static_cast<int>(i + 1);
      if (v.is_null()) {
        sqlite3_bind_null(st, index);
      } else if (v.is_number()) {
        // Every number binds as a double, including depth.
        sqlite3_bind_double(st, index, v.get<double>());
      } else {
        // Any other type must be a string; get_ref throws for booleans, objects or arrays.
        const auto& text = v.get_ref<const std::string&>();
        // SQLITE_STATIC means SQLite does not copy the text; it stays valid because s outlives the
        // finalize below.
        sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
      }
    }
    int rc;
    // INSERTs return no rows, so the first step normally gives SQLITE_DONE.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    // Finalized before checking rc, so the statement is released on errors too.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) fail();
  }

 private:
  [[noreturn]] void fail() { throw std::runtime_error(db_ ? sqlite3_errmsg(db_) : "out of memory"); }
  sqlite3* db_ = nullptr;
};

struct Timing {
  double total_ms = 0;  // wall clock
  double per_statement_us = 0;
  // Can exceed total_ms when several threads run at once.
  double cpu_ms = 0;  // every thread of the process together
  std::size_t statements = 0;
};

inline double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  // tv_sec 1 and tv_nsec 500000 give 1000.5 ms.
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class Run>
Timing time_statements(const std::vector<Statement>& statements, Run&& run) {
  const double cpu_began = process_cpu_ms();
  const auto began = std::chrono::steady_clock::now();
  for (const auto& s : statements) run(s);
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - began;
  Timing t;
  t.total_ms = spent.count() / 1000.0;
  t.statements = statements.size();
  // An empty list gives 0 instead of dividing by zero.
  t.per_statement_us = statements.empty() ? 0.0 : spent.count() / static_cast<double>(statements.size());
  t.cpu_ms = process_cpu_ms() - cpu_began;
  return t;
}

// On a fresh file (removed first, with its side files).
inline Timing run_direct(const std::filesystem::path& file, const Workload& w) {
  // The WAL and shared-memory files go too, so the IF NOT EXISTS tables cannot survive from an
  // earlier run.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  DirectDatabase db(file);
  for (const auto& s : w.setup) db.run(s);
  return time_statements(w.copies, [&](const Statement& s) { db.run(s); });
}

}  // namespace kerbelle::sql_workload
