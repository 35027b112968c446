/*
 * Builds a real Shell that holds only the SQL plugin, so that tests reach the plugin through the
 * same dispatch path a page uses. The backend runs posted work inline and refuses windows, and the
 * ACL grants the five sql commands to the local "main" page. SqlTest makes a fresh temporary
 * folder for each test in SetUp and reads the virtual options() before it creates the plugin. send
 * wraps a command in an IpcRequest whose reply fulfils a shared promise, so many requests can be
 * in flight and be collected later with wait; call, execute, select and load block on top of it.
 * WriteLock stands in for another process that holds SQLite's write lock, and eventually polls
 * state that worker threads change.
 */
#pragma once
// A real Shell with the SQL plugin behind a backend without windows, and a
// fresh folder for the database files of each test.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../sql_plugin.hpp"
#include "kerbelle/shell/shell.hpp"

namespace kerbelle::plugins::sql_test {

using shell::Json;

class FakeBackend : public shell::Backend {
 public:
  // Runs fn at once on the calling thread, so anything the shell posts to its main thread happens
  // synchronously inside the call that posted it.
  void post_main(std::function<void()> fn) override { fn(); }
  void create_window(shell::Shell&, const shell::WindowConfig&) override {
    // The context lists no windows, so any attempt to open one here is an error.
    throw std::runtime_error("no windows in this backend");
  }
  std::vector<std::string> window_labels() const override { return {}; }
  void deliver_event(const std::string&, const Json&) override {}
  void run() override {}
  void quit() override {}
  void open_with_default(const std::string&) override {}
};

inline shell::AppContext sql_context() {
  std::vector<shell::Acl::Command> granted;
  // Each command is granted under the name "plugin:sql|" plus the command, for example
  // "plugin:sql|select", with one Local entry naming "main".
  for (const char* cmd : {"load", "execute", "select", "batch", "close"}) {
    granted.push_back(
        {std::string("plugin:sql|") + cmd, {shell::GrantEntry{shell::PageKind::Local, {"main"}, {}}}});
  }
  // Designated initialisers must follow the declaration order, so every field is spelled out, even
  // those left empty.
  return shell::AppContext{.product_name = "Kerbelle",
                           .identifier = "fr.kerbelle-app",
                           .package = {},
                           .windows = {},
                           .csp = {},
                           .dev_csp = {},
                           .freeze_prototype = false,
                           .asset_scope = {},
                           .assets = nullptr,
                           .default_icon = {},
                           .acl = shell::Acl(std::move(granted), {}, {})};
}

// ok mirrors the reply's flag; on failure value holds the message as a JSON string, which tests
// compare directly with the expected text.
struct Outcome {
  bool ok = false;
  Json value;
};

// Lets gtest print an Outcome after << in a failure message, for example: error "database ... not
// loaded".
inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << (o.ok ? "ok " : "error ") << o.value.dump();
}

// Another program holding the write lock, as a second process would.
class WriteLock {
 public:
  // Opens its own connection; BEGIN IMMEDIATE takes the write lock at once, so the pool's writers
  // block until release() while its readers can still run.
  explicit WriteLock(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // The null check makes release idempotent: an explicit release followed by the destructor
  // commits and closes only once.
  void release() {
    if (db_ == nullptr) return;
    EXPECT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  ~WriteLock() { release(); }
  // Not copyable, so two objects never commit or close the same handle.
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

class SqlTest : public ::testing::Test {
 protected:
  // Tests that need other limits override this.
  virtual sql::PoolOptions options() const { return {}; }

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kerbelle-sql-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, hence the mutable buffer from data(); root_ is set
    // only after it succeeds.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    shell::UserDirs dirs;
    dirs.app_config = root_ / "config" / "fr.kerbelle-app";
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    // options() is called here, in SetUp, so a fixture's override decides the pool limits of the
    // plugin this test uses.
    plugins.push_back(make_sql_plugin(options()));
    shell_ =
        std::make_unique<shell::Shell>(sql_context(), std::make_unique<FakeBackend>(), std::move(plugins),
                                       std::vector<std::unique_ptr<shell::Plugin>>{}, nullptr, dirs);
    shell_->setup();
  }

  void TearDown() override {
    // The shell goes first, so the plugin's connections and threads are gone before the folder is
    // removed. The error_code overload keeps a removal failure from throwing out of TearDown.
    shell_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::future<Outcome> send(const std::string& command, Json args) {
    // The promise is shared with the reply callback, which may run on another thread after send
    // has returned.
    auto done = std::make_shared<std::promise<Outcome>>();
    auto result = done->get_future();
    shell::IpcRequest req;
    req.command = "plugin:sql|" + command;
    req.body = std::move(args);
    req.reply = shell::ReplyChannel(req.command, [done](bool ok, Json value) {
      done->set_value(Outcome{ok, std::move(value)});
    });
    shell_->dispatch(std::move(req));
    return result;
  }

  static Outcome wait(std::future<Outcome>& f) {
    // The 60 s bound turns a reply that never comes into one failed test and a placeholder error
    // Outcome, not a hang.
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply within 60 s";
      return {false, "no reply"};
    }
    return f.get();
  }

  Outcome call(const std::string& command, Json args) {
    auto f = send(command, std::move(args));
    return wait(f);
  }

  Outcome execute(const std::string& db, const std::string& query, Json values = Json::array()) {
    return call("execute", {{"db", db}, {"query", query}, {"values", std::move(values)}});
  }
  Outcome select(const std::string& db, const std::string& query, Json values = Json::array()) {
    return call("select", {{"db", db}, {"query", query}, {"values", std::move(values)}});
  }

  // Loads root/<name> and fails the test when that does not work.
  std::string load(const std::string& name = "data.sqlite") {
    // The name is "sqlite:" followed by the absolute path, for example root_/data.sqlite; later
    // requests use this same string as the key of the loaded database.
    std::string db = "sqlite:" + (root_ / name).string();
    const auto r = call("load", {{"db", db}});
    EXPECT_TRUE(r.ok) << r;
    return db;
  }

  // dynamic_cast to a reference throws std::bad_cast if the plugin registered as "sql" is not a
  // SqlPlugin.
  SqlPlugin& plugin() { return dynamic_cast<SqlPlugin&>(*shell_->plugin("sql")); }

  std::filesystem::path root_;
  std::unique_ptr<shell::Shell> shell_;
};

// Waits until `pred` holds (for things other threads finish), up to 20 s.
template <class Pred>
bool eventually(Pred pred) {
  // Uses a steady deadline and polls every 5 ms. It returns false on timeout, so an ASSERT_TRUE
  // around it fails instead of waiting forever.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kerbelle::plugins::sql_test
