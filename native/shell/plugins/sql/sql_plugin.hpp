#pragma once
// The SQL plugin: "plugin:sql|load", "execute", "select", "batch" and
// "close" on SQLite files, one connection pool per loaded database.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kerbelle/shell/plugin.hpp"
#include "pool.hpp"

namespace kerbelle::plugins {

class SqlPlugin final : public shell::Plugin {
 public:
  explicit SqlPlugin(sql::PoolOptions options = {});
  ~SqlPlugin() override;

  std::string name() const override { return "sql"; }
  bool handle(shell::Shell& shell, shell::IpcRequest& req, std::string_view command) override;
  // Lets every request already sent finish, then closes every pool.
  void shutdown(shell::Shell& shell) override;

  // The pool behind a loaded handle; nothing when it is not loaded.
  std::optional<sql::PoolStats> stats(const std::string& db) const;

  struct Registry;

 private:
  std::shared_ptr<Registry> registry_;
};

std::unique_ptr<shell::Plugin> make_sql_plugin(sql::PoolOptions options);

}  // namespace kerbelle::plugins
