/*
 * Serves the page's load, execute, select, batch and close commands for SQLite databases named by
 * "sqlite:" handles. A shared Registry maps each handle to a Pool; load opens a pool off the event
 * loop and registers it only once a first connection has opened. execute, select and batch look
 * the pool up and submit jobs whose settle callbacks answer the reply. close takes handles out of
 * the map at once and closes their pools off the loop so requests already sent still finish, and
 * shutdown does the same after marking the registry so that later loads are refused.
 */
#include "sql_plugin.hpp"

#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "batch.hpp"
#include "kerbelle/plugins/files.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/checked_path.hpp"
#include "kerbelle/shell/shell.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::plugins {

using shell::Json;
using shell::ReplyChannel;

namespace {

constexpr std::string_view url_prefix = "sqlite:";

std::string not_loaded_text(const std::string& db) { return "database " + shell::echoed(db) + " not loaded"; }

// A relative path is taken from the application's configuration folder.
std::filesystem::path database_file(const shell::IpcRequest& req, const std::string& db,
                                    const std::filesystem::path& app_config) {
  // Strips the prefix, so "sqlite:notes.db" gives "notes.db"; handle() works this out before the
  // load is spawned.
  return shell::checked_path(req.command, "db", std::string_view(db).substr(url_prefix.size()), app_config);
}

Json values_arg(const shell::IpcRequest& req) {
  Json values = shell::arg<Json>(req, "values");
  // An object or scalar is refused here, before any pool is looked up.
  if (!values.is_array()) throw shell::wrong_type_error(req.command, "values", values, "a sequence");
  return values;
}

}  // namespace

// Held through a shared_ptr so that spawned load tasks keep it alive even after the plugin is
// destroyed.
struct SqlPlugin::Registry {
  sql::PoolOptions options;
  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<sql::Pool>> pools;
  // Set only by shutdown(); a load that finishes afterwards closes its new pool and rejects rather
  // than registering it.
  bool shut_down = false;

  std::shared_ptr<sql::Pool> find(const std::string& db) const {
    std::lock_guard lock(mutex);
    const auto it = pools.find(db);
    return it == pools.end() ? nullptr : it->second;
  }

  // Runs off the event loop: it touches the disk and may wait for a connection.
  void load(const std::string& db, const std::filesystem::path& file, const std::filesystem::path& app_config,
            const ReplyChannel& reply) {
    // The error_code overload turns a failure into a rejection instead of an exception on the
    // runtime thread.
    std::error_code ec;
    std::filesystem::create_directories(app_config, ec);
    if (ec) {
      reply.reject("unable to create the application configuration folder " + app_config.string() + ": " +
                   ec.message());
      return;
    }
    // This check is not atomic with the insert below; two loads of one handle can both pass it,
    // and the later emplace resolves that.
    if (find(db)) {
      reply.resolve(db);
      return;
    }
    // A database an earlier version left open to every account (in a data
    // folder chosen elsewhere, which keeps its own mode) is closed, with the
    // side files SQLite gives its mode to.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) close_to_others(file.string() + suffix);
    // The first connection is opened now so that a file that cannot be
    // opened fails the load rather than the first statement.
    auto pool = std::make_shared<sql::Pool>(file, options);
    // Set exactly once, by the settle after run or by fail; get() blocks until then, so the
    // callbacks' references to this local stay valid.
    std::promise<std::optional<std::string>> opened;
    pool->submit(
        {[&](sql::Connection&) -> sql::Pool::Settle { return [&] { opened.set_value(std::nullopt); }; },
         [&](const std::string& error) { opened.set_value(error); }});
    if (auto error = opened.get_future().get()) {
      // Aborting is enough here, since nothing but the failed opening was ever queued on this
      // pool.
      pool->close(true);
      reply.reject(*error);
      return;
    }
    std::shared_ptr<sql::Pool> unused;
    bool closed = false;
    {
      std::lock_guard lock(mutex);
      if (shut_down) {
        closed = true;
        unused = std::move(pool);
      } else if (!pools.emplace(db, pool).second) {
        unused = std::move(pool);  // a load of the same handle finished first
      }
    }
    // Closed outside the registry lock because close() waits for the pool's threads, which would
    // otherwise stall every find().
    if (unused) unused->close(false);
    if (closed) {
      reply.reject(std::string(sql::pool_closed_text));
    } else {
      reply.resolve(db);
    }
  }

  std::vector<std::shared_ptr<sql::Pool>> take_all() {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<sql::Pool>> out;
    // Moved out and cleared under the lock, so any later find() for these handles misses.
    for (auto& [db, pool] : pools) out.push_back(std::move(pool));
    pools.clear();
    return out;
  }
};

SqlPlugin::SqlPlugin(sql::PoolOptions options) : registry_(std::make_shared<Registry>()) {
  registry_->options = options;
}

SqlPlugin::~SqlPlugin() {
  // Aborts: queued requests fail and running statements are interrupted. After shutdown() the map
  // is already empty.
  for (auto& pool : registry_->take_all()) pool->close(true);
}

bool SqlPlugin::handle(shell::Shell& shell, shell::IpcRequest& req, std::string_view command) {
  if (command == "load") {
    const auto db = shell::arg<std::string>(req, "db");
    if (!std::string_view(db).starts_with(url_prefix)) {
      req.reply.reject("invalid connection url: " + shell::echoed(db));
      return true;
    }
    // The reply is copied into the task, which owns it until load() answers.
    shell.runtime().spawn([registry = registry_, db, file = database_file(req, db, shell.dirs().app_config),
                           app_config = shell.dirs().app_config,
                           reply = req.reply] { registry->load(db, file, app_config, reply); });
    return true;
  }

  if (command == "execute" || command == "select") {
    const auto db = shell::arg<std::string>(req, "db");
    auto query = shell::arg<std::string>(req, "query");
    auto values = values_arg(req);
    const auto pool = registry_->find(db);
    if (!pool) {
      req.reply.reject(not_loaded_text(db));
      return true;
    }
    const bool is_select = command == "select";
    auto run = [reply = req.reply, query = std::move(query), values = std::move(values),
                is_select](sql::Connection& connection) -> sql::Pool::Settle {
      try {
        Json result;
        if (is_select) {
          result = connection.select(query, values);
        } else {
          const auto r = connection.execute(query, values);
          // An execute answers with an object such as {"rowsAffected": 1, "lastInsertId": 7}.
          result = {{"rowsAffected", r.rows_affected}, {"lastInsertId", r.last_insert_id}};
        }
        return [reply, result = std::move(result)]() mutable { reply.resolve(std::move(result)); };
      } catch (const std::exception& e) {
        // The error text is computed here on the worker, so the settle only has to pass it on.
        return [reply, error = shell::error_text(e)] { reply.reject(error); };
      }
    };
    // fail receives the pool's timeout or closed text when no connection could be had.
    pool->submit({std::move(run), [reply = req.reply](const std::string& error) { reply.reject(error); }});
    return true;
  }

  if (command == "batch") {
    const auto db = shell::arg<std::string>(req, "db");
    auto statements = sql::batch_statements_arg(req);
    if (const auto pool = registry_->find(db)) {
      sql::submit_batch(*pool, req.reply, std::move(statements));
    } else {
      req.reply.reject(not_loaded_text(db));
    }
    return true;
  }

  if (command == "close") {
    // Without "db", every loaded database is closed.
    const auto db = shell::opt_arg<std::string>(req, "db");
    std::vector<std::shared_ptr<sql::Pool>> closing;
    if (db) {
      std::lock_guard lock(registry_->mutex);
      const auto it = registry_->pools.find(*db);
      if (it == registry_->pools.end()) {
        req.reply.reject(not_loaded_text(*db));
        return true;
      }
      // Erased while holding the lock, so a request arriving after this reply is sent gets "not
      // loaded".
      closing.push_back(std::move(it->second));
      registry_->pools.erase(it);
    } else {
      closing = registry_->take_all();
    }
    // Later requests already see the handle gone; what was sent before finishes.
    shell.runtime().spawn([closing = std::move(closing), reply = req.reply] {
      for (const auto& pool : closing) pool->close(false);
      reply.resolve(true);
    });
    return true;
  }

  return false;
}

void SqlPlugin::shutdown(shell::Shell&) {
  {
    std::lock_guard lock(registry_->mutex);
    // Set before the pools are taken, so a load finishing in between sees it and closes its own
    // pool.
    registry_->shut_down = true;
  }
  // Requests already sent are the teacher's last changes: they finish first.
  for (auto& pool : registry_->take_all()) pool->close(false);
}

std::optional<sql::PoolStats> SqlPlugin::stats(const std::string& db) const {
  // A handle that is not loaded gives no stats rather than zeroes.
  if (const auto pool = registry_->find(db)) return pool->stats();
  return std::nullopt;
}

std::unique_ptr<shell::Plugin> make_sql_plugin(sql::PoolOptions options) {
  return std::make_unique<SqlPlugin>(options);
}

std::unique_ptr<shell::Plugin> make_sql_plugin() { return make_sql_plugin(sql::PoolOptions{}); }

}  // namespace kerbelle::plugins
