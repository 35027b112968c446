/*
 * Runs a list of statements as one IMMEDIATE transaction on one connection, with two guards. A
 * process-wide mutex per database file makes the pool's writers queue here instead of in SQLite's
 * busy wait. An authorizer denies transaction statements while the body runs. run_batch keeps the
 * index of the statement being run, so a failure inside the body names it, while a failure at
 * BEGIN or COMMIT names none. submit_batch queues the work on the pool, which returns a settle
 * function that resolves or rejects the reply.
 */
#include "batch.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "kerbelle/shell/args.hpp"

namespace kerbelle::plugins::sql {

using shell::Json;

namespace {

// One gate per database file for the whole process: the pool's connections
// would otherwise meet on SQLite's write lock and sleep in its busy back-off
// (up to 100 ms a turn) while the transaction ahead of them takes a few.
std::mutex& write_gate(const std::string& file) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> gates;
  std::lock_guard lock(registry_mutex);
  // operator[] inserts an empty slot the first time a file is seen. Entries are never erased, so
  // the returned reference stays valid for the life of the process.
  auto& gate = gates[file];
  if (!gate) gate = std::make_unique<std::mutex>();
  return *gate;
}

// Inside a batch a statement may not commit or roll back the transaction
// that makes the batch all-or-nothing.
int refuse_transaction_control(void*, int action, const char*, const char*, const char*, const char*) {
  // SQLITE_TRANSACTION is the action SQLite reports for BEGIN, COMMIT and ROLLBACK. Denying it
  // makes that statement fail to prepare, and the failure becomes an SqlError in the body.
  return action == SQLITE_TRANSACTION ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

Json BatchError::to_json() const {
  return {{"message", what()}, {"statement", statement_ ? Json(*statement_) : Json(nullptr)}};
}

void Connection::in_transaction(const std::function<void()>& body) {
  const char* file = sqlite3_db_filename(db_, "main");
  // A null file name falls back to the shared "" gate.
  std::lock_guard gate(write_gate(file == nullptr ? "" : file));
  // IMMEDIATE takes the write lock at once, so a busy database fails here, before any statement
  // has run. That failure reports no index.
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
  in_transaction_ = true;
  sqlite3_set_authorizer(db_, refuse_transaction_control, nullptr);
  // Clears the authorizer before running COMMIT or ROLLBACK, which it would otherwise deny. It
  // also clears in_transaction_, so leave_transaction may roll back again afterwards.
  const auto end = [&](const char* sql) {
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    in_transaction_ = false;
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  };
  try {
    body();
  } catch (...) {
    // The rollback's own result is ignored, so the body's exception is the one rethrown.
    end("ROLLBACK");
    throw;
  }
  if (end("COMMIT") != SQLITE_OK) {
    // A failed COMMIT (a deferred foreign key, say) may leave the transaction open.
    std::string text = last_error();
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw SqlError(text);
  }
}

std::vector<ExecuteResult> run_batch(Connection& connection, const std::vector<BatchStatement>& statements) {
  std::vector<ExecuteResult> results;
  if (statements.empty()) return results;
  std::size_t current = 0;
  // `inside` is true only while the loop runs. With three statements where the second fails,
  // current is 1 and the rejection names statement 1. An error thrown at BEGIN or COMMIT leaves
  // `inside` false and names none.
  bool inside = false;
  try {
    connection.in_transaction([&] {
      inside = true;
      for (; current < statements.size(); ++current) {
        results.push_back(connection.execute(statements[current].query, statements[current].values));
      }
      inside = false;
    });
  } catch (const SqlError& e) {
    // Only SqlError is turned into a BatchError here; any other exception passes through to
    // submit_batch.
    throw BatchError(e.what(), inside ? std::optional<std::size_t>(current) : std::nullopt);
  }
  return results;
}

std::vector<BatchStatement> batch_statements_arg(const shell::IpcRequest& req) {
  const Json list = shell::arg<Json>(req, "statements");
  if (!list.is_array()) throw shell::wrong_type_error(req.command, "statements", list, "a sequence");
  std::vector<BatchStatement> statements;
  statements.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& item = list[i];
    // Each error names its element's path, for example statements[2].values. A missing query is
    // reported with a null value.
    const std::string key = "statements[" + std::to_string(i) + "]";
    if (!item.is_object()) throw shell::wrong_type_error(req.command, key, item, "an object");
    const auto query = item.find("query");
    if (query == item.end() || !query->is_string()) {
      throw shell::wrong_type_error(req.command, key + ".query", query == item.end() ? Json() : *query,
                                    "a string");
    }
    BatchStatement statement{query->get<std::string>()};
    if (const auto values = item.find("values"); values != item.end()) {
      if (!values->is_array())
        throw shell::wrong_type_error(req.command, key + ".values", *values, "a sequence");
      statement.values = *values;
    }
    statements.push_back(std::move(statement));
  }
  return statements;
}

void submit_batch(Pool& pool, const shell::ReplyChannel& reply, std::vector<BatchStatement> statements) {
  // The reply and the moved-in statements are captured by value, so the task owns everything it
  // needs. It returns the reply step as a function instead of replying itself.
  auto run = [reply, statements = std::move(statements)](Connection& connection) -> Pool::Settle {
    try {
      Json results = Json::array();
      for (const auto& r : run_batch(connection, statements)) {
        results.push_back({{"rowsAffected", r.rows_affected}, {"lastInsertId", r.last_insert_id}});
      }
      return [reply, results = std::move(results)]() mutable { reply.resolve(std::move(results)); };
    } catch (const BatchError& e) {
      return [reply, error = e.to_json()]() mutable { reply.reject_value(std::move(error)); };
    } catch (const std::exception& e) {
      // Any other exception becomes a BatchError with no index, so the page always sees the same
      // {message, statement} shape.
      return [reply, error = BatchError(e.what(), std::nullopt).to_json()]() mutable {
        reply.reject_value(std::move(error));
      };
    }
  };
  // The second function receives an error text from the pool itself and rejects with that same
  // shape and a null statement.
  pool.submit({std::move(run), [reply](const std::string& error) {
                 reply.reject_value(BatchError(error, std::nullopt).to_json());
               }});
}

}  // namespace kerbelle::plugins::sql
