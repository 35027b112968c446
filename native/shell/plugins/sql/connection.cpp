#include "connection.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/utf8.hpp"
#include "placeholders.hpp"

namespace kerbelle::plugins::sql {

using shell::Json;
using shell::lossy_utf8;

namespace {

constexpr std::string_view log_target = "sql";
constexpr std::size_t logged_sql_bytes = 2000;

struct Statement {
  sqlite3_stmt* handle = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(handle); }
};

Json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      // Text stored by other programs (or by CAST) may hold any bytes; the
      // reply must still be valid JSON.
      return lossy_utf8(std::string_view(p == nullptr ? "" : p, p == nullptr ? 0 : n));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      return std::vector<std::uint8_t>(p, p + (p == nullptr ? 0 : n));
    }
    default:
      return nullptr;
  }
}

Json row_object(sqlite3_stmt* stmt) {
  Json row = Json::object();
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    row[lossy_utf8(name == nullptr ? "" : name)] = column_value(stmt, c);
  }
  return row;
}

void log_statement(std::string_view sql, std::chrono::steady_clock::duration elapsed,
                   std::chrono::milliseconds slow, std::int64_t affected, std::int64_t returned,
                   const std::string* error) {
  const bool is_slow = elapsed > slow;
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  std::string m;
  if (is_slow) m = "slow statement (over " + std::to_string(slow.count()) + " ms): ";
  m += lossy_utf8(sql.substr(0, logged_sql_bytes));
  if (sql.size() > logged_sql_bytes) m += "…";
  m += "; rows affected: " + std::to_string(affected) + ", rows returned: " + std::to_string(returned);
  char elapsed_text[32];
  std::snprintf(elapsed_text, sizeof elapsed_text, "%.3f", ms);
  m += ", elapsed: " + std::string(elapsed_text) + " ms";
  if (error != nullptr) m += "; failed: " + *error;
  shell::log(is_slow ? shell::Level::Warn : shell::Level::Debug, log_target, m);
}

// The process's connections close one at a time, and the last one to a file
// first folds the write-ahead log into it. SQLite folds the log, and removes
// -wal and -shm, only at a close that takes the file's exclusive lock, which
// no close gets while another connection of the process to the file is open:
// a pool's connections closed at the same instant each found another still
// open, and all of them left the log.
struct OpenConnections {
  std::mutex mutex;  // held across every close
  std::map<std::pair<dev_t, ino_t>, std::size_t> by_file;
};

OpenConnections& open_connections() {
  static OpenConnections open;
  return open;
}

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string database_error_text(int extended_code, std::string_view message) {
  return "error returned from database: (code: " + std::to_string(extended_code) + ") " +
         std::string(message);
}

Connection::Connection(const std::filesystem::path& file, const ConnectionSettings& settings)
    : settings_(settings), opened_at_(std::chrono::steady_clock::now()) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  try {
    if (rc != SQLITE_OK) {
      if (db_ == nullptr) throw SqlError(database_error_text(rc, sqlite3_errstr(rc)));
      fail();
    }
    // SQLite opens a file that it may not write (a read-only folder or disk)
    // read-only without a word; kept, such a connection would refuse writes
    // long after write access came back.
    if (sqlite3_db_readonly(db_, "main") == 1) {
      throw SqlError(database_error_text(SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY)));
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(settings_.busy_timeout.count()));
    if (settings_.max_value_bytes) sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, *settings_.max_value_bytes);
    // WAL for every file, not only new ones, so that readers never block the
    // writer among the pool's connections. Reading the header here also
    // makes a file that is no database fail at load rather than later.
    const char* setup = "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;";
    if (sqlite3_exec(db_, setup, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
  } catch (...) {
    const std::lock_guard lock(open_connections().mutex);
    sqlite3_close_v2(db_);
    throw;
  }
  struct stat st {};
  if (const char* name = sqlite3_db_filename(db_, "main"); name != nullptr && ::stat(name, &st) == 0) {
    OpenConnections& open = open_connections();
    const std::lock_guard lock(open.mutex);
    counted_as_.emplace(st.st_dev, st.st_ino);
    ++open.by_file[*counted_as_];
  }
}

Connection::~Connection() {
  OpenConnections& open = open_connections();
  const std::lock_guard lock(open.mutex);
  bool last = false;
  if (counted_as_) {
    const auto it = open.by_file.find(*counted_as_);
    last = --it->second == 0;
    if (last) open.by_file.erase(it);
  }
  if (!last) {
    sqlite3_close_v2(db_);
    return;
  }
  // Folded here too, so that the file holds the changes where the close
  // cannot take the lock (another program has the file open). Without
  // waiting: that program's reading would otherwise hold the end back, and
  // what it does not need is copied all the same.
  const std::string file = sqlite3_db_filename(db_, "main");
  sqlite3_busy_timeout(db_, 0);
  const int rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  const std::string checkpoint = rc == SQLITE_OK ? "" : "; " + last_error();
  sqlite3_close_v2(db_);
  std::error_code ec;
  if (std::filesystem::exists(file + "-wal", ec)) {
    shell::log(
        shell::Level::Warn, log_target,
        "the write-ahead log stays beside " + shell::echoed(file) +
            " after its last connection closed: another program has the file open, or it cannot be written" +
            checkpoint);
  }
}

std::string Connection::last_error() {
  const int code = sqlite3_extended_errcode(db_);
  if ((code & 0xff) == SQLITE_READONLY) refused_writes_ = true;
  return database_error_text(code, sqlite3_errmsg(db_));
}

void Connection::fail() { throw SqlError(last_error()); }

void Connection::interrupt() { sqlite3_interrupt(db_); }

// A request never hands its connection on inside a transaction: that would
// hold the write lock and join later, unrelated requests to it.
void Connection::leave_transaction() {
  if (in_transaction_) return;
  if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

template <class OnRow>
ExecuteResult Connection::run(std::string_view sql, const Json& values, OnRow&& on_row) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    throw SqlError(database_error_text(SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG)));
  }
  // So that a request that inserts nothing does not report an earlier one's row.
  sqlite3_set_last_insert_rowid(db_, 0);
  ExecuteResult result;
  const auto max_number = static_cast<std::uint64_t>(sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  const std::string numbered = with_numbered_placeholders(sql, max_number);
  const char* next = numbered.data();
  const char* const end = numbered.data() + numbered.size();
  // The page's own text (with "$N") is what the log shows.
  const auto original = [&](const char* from, const char* to) {
    return sql.substr(static_cast<std::size_t>(from - numbered.data()), static_cast<std::size_t>(to - from));
  };
  try {
    while (next < end) {
      const char* const start = next;
      const auto began = std::chrono::steady_clock::now();
      std::int64_t affected = 0, returned = 0;
      const auto failed = [&](std::string text, std::string_view logged) {
        log_statement(logged, std::chrono::steady_clock::now() - began, settings_.slow_statement, affected,
                      returned, &text);
        throw SqlError(std::move(text));
      };
      Statement st;
      if (sqlite3_prepare_v2(db_, start, static_cast<int>(end - start), &st.handle, &next) != SQLITE_OK) {
        failed(last_error(), original(start, end));
      }
      if (st.handle == nullptr) {  // only blanks or comments left, or a NUL byte
        if (next == start) break;
        continue;
      }
      const std::string_view text = trimmed(original(start, next));
      if (const int rc = bind_values(st.handle, values); rc != SQLITE_OK) {
        failed(database_error_text(rc, sqlite3_errstr(rc)), text);
      }
      const auto changes_before = sqlite3_total_changes64(db_);
      int rc;
      while ((rc = sqlite3_step(st.handle)) == SQLITE_ROW) {
        on_row(st.handle);
        ++returned;
      }
      if (rc != SQLITE_DONE) failed(last_error(), text);
      // changes() keeps the last INSERT/UPDATE/DELETE's count through other statements.
      if (sqlite3_total_changes64(db_) != changes_before) affected = sqlite3_changes64(db_);
      result.rows_affected += affected;
      log_statement(text, std::chrono::steady_clock::now() - began, settings_.slow_statement, affected,
                    returned, nullptr);
    }
    result.last_insert_id = sqlite3_last_insert_rowid(db_);
    // Its changes would be rolled back below, so reporting success would lie (a batch's own
    // transaction is the batch's to end).
    if (!in_transaction_ && sqlite3_get_autocommit(db_) == 0)
      throw SqlError(std::string(open_transaction_text));
  } catch (...) {
    leave_transaction();
    throw;
  }
  leave_transaction();
  return result;
}

ExecuteResult Connection::execute(std::string_view sql, const Json& values) {
  return run(sql, values, [](sqlite3_stmt*) {});
}

Json Connection::select(std::string_view sql, const Json& values) {
  Json rows = Json::array();
  run(sql, values, [&](sqlite3_stmt* stmt) { rows.push_back(row_object(stmt)); });
  return rows;
}

}  // namespace kerbelle::plugins::sql
