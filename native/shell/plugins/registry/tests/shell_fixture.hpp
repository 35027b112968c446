/*
 * Builds a Shell for tests around a RecordingBackend. The backend runs posted work inline and
 * writes events, dialog commands, opened URLs and quit requests into a Recorded that the test
 * shares. TestShell turns a ShellOptions into an ACL that grants each listed key to local pages of
 * the window "main", plus a fixed app context and user folders resolved only from the given
 * environment map. call() sends one IpcRequest through Shell::dispatch and requires the reply to
 * have fired before dispatch returns. value() and rejection() wrap call() with the expected
 * outcome.
 */
#pragma once
// A shell on a recording backend, for the plugins' tests: calls are settled
// synchronously, events and dialog or open requests are recorded.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kerbelle/shell/shell.hpp"

namespace kerbelle::plugins::testing {

// Shared through a shared_ptr between TestShell and its backend, so a test can still read it after
// the backend has been moved into the shell.
struct Recorded {
  std::vector<std::pair<std::string, shell::Json>> events;  // web view, event object
  std::vector<std::string> dialog_commands;
  std::vector<std::string> opened;
  bool quit = false;
};

class RecordingBackend final : public shell::Backend {
 public:
  explicit RecordingBackend(std::shared_ptr<Recorded> rec) : rec_(std::move(rec)) {}
  // Runs fn at once on the calling thread instead of queueing it.
  void post_main(std::function<void()> fn) override { fn(); }
  // Only records the label; no window is made.
  void create_window(shell::Shell&, const shell::WindowConfig& c) override { labels_.push_back(c.label); }
  std::vector<std::string> window_labels() const override { return labels_; }
  void deliver_event(const std::string& webview, const shell::Json& event) override {
    rec_->events.emplace_back(webview, event);
  }
  void run() override {}
  void quit() override { rec_->quit = true; }
  // Every command name is recorded before it is looked at. Only "message" is handled, resolved
  // with null; every other command returns false and stays unhandled.
  bool dialog_command(shell::Shell&, shell::IpcRequest& req, std::string_view cmd) override {
    rec_->dialog_commands.emplace_back(cmd);
    if (cmd != "message") return false;
    req.reply.resolve(nullptr);
    return true;
  }
  void open_with_default(const std::string& url) override { rec_->opened.push_back(url); }

 private:
  std::shared_ptr<Recorded> rec_;
  std::vector<std::string> labels_;
};

// A folder removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string
    // passed through data().
    std::string pattern = (std::filesystem::temp_directory_path() / "kerbelle-plugins-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error goes into ec, so a failed removal never throws from the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Returns a string rather than a path, to fit the env map's values; dir / "share" gives
  // "<dir>/share".
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct CallResult {
  bool ok = false;
  shell::Json value;
};

struct ShellOptions {
  // By default fs_allow holds the single pattern "**" and fs_deny is empty; a test passes its own
  // lists to narrow the file scope.
  ShellOptions(std::vector<std::string> granted = {}, std::map<std::string, std::string> env = {},
               std::vector<std::string> fs_allow = {"**"}, std::vector<std::string> fs_deny = {})
      : granted(std::move(granted)),
        env(std::move(env)),
        fs_allow(std::move(fs_allow)),
        fs_deny(std::move(fs_deny)) {}
  std::vector<std::string> granted;        // command keys, granted to the window "main"
  std::map<std::string, std::string> env;  // XDG values and the like, for the user folders
  std::vector<std::string> fs_allow, fs_deny;
};

// The lookup sees only the given map. A name missing from it is reported absent even when the
// process environment has it, so these folders never come from the real HOME.
inline shell::UserDirs user_dirs(const std::map<std::string, std::string>& env) {
  return shell::resolve_user_dirs("fr.kerbelle-app",
                                  [&](std::string_view name) -> std::optional<std::string> {
                                    auto it = env.find(std::string(name));
                                    if (it == env.end()) return std::nullopt;
                                    return it->second;
                                  });
}

class TestShell {
 public:
  TestShell(std::vector<std::unique_ptr<shell::Plugin>> plugins,
            std::vector<std::unique_ptr<shell::Plugin>> builtins, ShellOptions options = {})
      : rec(std::make_shared<Recorded>()) {
    std::vector<shell::Acl::Command> commands;
    for (const auto& key : options.granted) {
      // Each key gets one grant: local pages of the window "main".
      commands.push_back({key, {shell::GrantEntry{shell::PageKind::Local, {"main"}, {}}}});
    }
    // Name, identifier and version here are the values that AppAndOsQueries expects back.
    shell::PackageInfo package{"kerbelle", "", "kerbelle", {1, 2, 5}, "1.2.5"};
    shell::AppContext context{"Kerbelle",
                              "fr.kerbelle-app",
                              std::move(package),
                              {},
                              "",
                              std::nullopt,
                              false,
                              {},
                              nullptr,
                              {},
                              shell::Acl(std::move(commands), options.fs_allow, options.fs_deny)};
    shell_ = std::make_unique<shell::Shell>(std::move(context), std::make_unique<RecordingBackend>(rec),
                                            std::move(plugins), std::move(builtins), nullptr,
                                            user_dirs(options.env));
  }

  shell::Shell& shell() { return *shell_; }

  CallResult call(const std::string& command, shell::Json args = shell::Json::object(),
                  const std::string& window = "main") {
    // The slot lives in a shared_ptr captured by the reply callback, so it stays valid however
    // long the callback is kept.
    auto result = std::make_shared<std::optional<CallResult>>();
    shell::IpcRequest req;
    req.command = command;
    req.body = std::move(args);
    req.window = window;
    // The web view is given the window's label, so events aimed at a web view are recorded under
    // that label.
    req.webview = window;
    req.reply = shell::ReplyChannel(command, [result](bool ok, shell::Json value) {
      *result = CallResult{ok, std::move(value)};
    });
    shell_->dispatch(std::move(req));
    // Nothing waits for a later settle. A reply still pending when dispatch returns fails the
    // test, and a default CallResult (ok false, null value) is returned.
    if (!result->has_value()) {
      ADD_FAILURE() << command << " was not settled during dispatch";
      return {};
    }
    return **result;
  }

  // The value of a call that must succeed.
  shell::Json value(const std::string& command, shell::Json args = shell::Json::object()) {
    CallResult r = call(command, std::move(args));
    EXPECT_TRUE(r.ok) << command << " rejected: " << r.value.dump();
    return r.value;
  }

  // The rejection text of a call that must fail.
  std::string rejection(const std::string& command, shell::Json args = shell::Json::object()) {
    CallResult r = call(command, std::move(args));
    EXPECT_FALSE(r.ok) << command << " resolved with " << r.value.dump();
    // A rejection value that is not a string, such as a sql batch's {message, statement} object,
    // is returned as its JSON text.
    return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
  }

  std::shared_ptr<Recorded> rec;

 private:
  std::unique_ptr<shell::Shell> shell_;
};

// One plugin as a list, for the constructor above.
inline std::vector<std::unique_ptr<shell::Plugin>> only(std::unique_ptr<shell::Plugin> p) {
  std::vector<std::unique_ptr<shell::Plugin>> list;
  list.push_back(std::move(p));
  return list;
}

}  // namespace kerbelle::plugins::testing
