#pragma once
// One SQLite connection of a pool, used by one thread at a time.
#include <sqlite3.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "kerbelle/shell/ipc.hpp"
#include "kerbelle/shell/json.hpp"

namespace kerbelle::plugins::sql {

// A failure whose text goes to the page unchanged.
class SqlError : public shell::PageError {
 public:
  using shell::PageError::PageError;
};

inline constexpr std::string_view open_transaction_text =
    "the request left a transaction open: it was rolled back and none of its changes were kept";

// "error returned from database: (code: N) <message>".
std::string database_error_text(int extended_code, std::string_view message);

struct ConnectionSettings {
  std::chrono::milliseconds busy_timeout{5000};
  std::chrono::milliseconds slow_statement{1000};
  std::optional<int> max_value_bytes;  // SQLite's length limit; its default when unset
};

struct ExecuteResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

class Connection {
 public:
  // Opens (creating it when missing) the file, in WAL mode. Throws SqlError.
  Connection(const std::filesystem::path& file, const ConnectionSettings& settings);
  // One close at a time in the process; the last connection to its file
  // folds the write-ahead log into it, and SQLite removes -wal and -shm.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Every statement of `sql` in turn, each bound to `values` by placeholder
  // number. Throws SqlError at the first failing statement.
  ExecuteResult execute(std::string_view sql, const shell::Json& values);
  // The rows of every statement of `sql`, each an object keyed by column name.
  shell::Json select(std::string_view sql, const shell::Json& values);

  // Runs `body` inside one transaction of its own, begun IMMEDIATE so that it
  // holds the write lock from the start, and commits it. Statements that
  // `body` runs through execute() and select() stay inside it and may not
  // begin or end a transaction themselves. Any exception rolls it all back.
  // Transactions of one file wait for each other in this process rather than
  // in SQLite's busy back-off. Throws SqlError when it cannot begin or commit.
  void in_transaction(const std::function<void()>& body);

  // Makes a running statement fail soon; callable from any thread while the
  // connection is open.
  void interrupt();
  std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }
  // Whether SQLite answered that this connection cannot write (SQLITE_READONLY
  // or one of its extended codes): it stays so even once the cause is gone,
  // so it is not to serve another request.
  bool refused_writes() const { return refused_writes_; }

 private:
  template <class OnRow>
  ExecuteResult run(std::string_view sql, const shell::Json& values, OnRow&& on_row);
  [[noreturn]] void fail();
  // The text of the connection's last error, noting a refusal to write.
  std::string last_error();
  void leave_transaction();

  sqlite3* db_ = nullptr;
  // The file's identity while this connection counts among its process's
  // open connections to it (set once opened).
  std::optional<std::pair<dev_t, ino_t>> counted_as_;
  bool in_transaction_ = false;  // set by in_transaction(): run() leaves the transaction open
  bool refused_writes_ = false;
  ConnectionSettings settings_;
  std::chrono::steady_clock::time_point opened_at_;
};

}  // namespace kerbelle::plugins::sql
