#pragma once
// "plugin:sql|batch": a list of statements with their values, run in order on
// one connection as one transaction. The first failure rolls everything back
// and is reported with that statement's own error text and its position.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "connection.hpp"
#include "kerbelle/shell/ipc.hpp"
#include "kerbelle/shell/json.hpp"
#include "pool.hpp"

namespace kerbelle::plugins::sql {

struct BatchStatement {
  std::string query;
  shell::Json values = shell::Json::array();
};

// A batch that was rolled back. `statement` is the failing statement's index,
// or none when the transaction itself could not begin or commit.
class BatchError : public SqlError {
 public:
  BatchError(const std::string& text, std::optional<std::size_t> statement)
      : SqlError(text), statement_(statement) {}
  std::optional<std::size_t> statement() const { return statement_; }
  // The page's rejection value: {"message": <text>, "statement": <index or null>}.
  shell::Json to_json() const;

 private:
  std::optional<std::size_t> statement_;
};

// The `statements` argument of a batch request: an array of objects with a
// text `query` and an array `values` (optional, empty by default). Throws
// shell::ArgError naming what is wrong.
std::vector<BatchStatement> batch_statements_arg(const shell::IpcRequest& req);

// Every statement in turn inside one transaction; throws BatchError after
// rolling back. An empty list runs nothing.
std::vector<ExecuteResult> run_batch(Connection& connection, const std::vector<BatchStatement>& statements);

// Queues the batch on the pool; `reply` resolves with one {rowsAffected,
// lastInsertId} per statement, or rejects with BatchError::to_json().
void submit_batch(Pool& pool, const shell::ReplyChannel& reply, std::vector<BatchStatement> statements);

}  // namespace kerbelle::plugins::sql
