#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "kerbelle/plugins/files.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/plugin.hpp"
#include "kerbelle/shell/shell.hpp"

namespace kerbelle::plugins {
namespace {

namespace fs = std::filesystem;
using shell::Level;

// A file over this size at start-up is replaced by an empty one; exactly
// this size is kept.
constexpr std::uintmax_t max_kept_log_bytes = 40000;
const std::string log_event = "log://log";

// What the installed sink writes to. Shared with the sink so that records
// logged after the plugin is gone (other threads, late tasks) stay safe: the
// file and standard output keep working, the page emission stops.
class Targets {
 public:
  explicit Targets(int fd) : fd_(fd) {}
  ~Targets() { ::close(fd_); }

  void attach(shell::Shell* shell) {
    std::lock_guard lock(mutex_);
    shell_ = shell;
  }

  // Called under the logger's one lock, so records never interleave.
  void write(Level level, const std::string& line) {
    const std::string text = line + '\n';
    write_all(text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::lock_guard lock(mutex_);
    if (shell_ == nullptr) return;
    shell::Shell* shell = shell_;
    // No page listens in this program; a task per record would then cost
    // twenty times the file and console writes for nothing.
    if (!shell->events().has_listeners(log_event)) return;
    // On the runtime so that the caller never waits for the pages.
    shell->runtime().spawn([shell, line, level] {
      shell->events().emit(log_event, shell::Json{{"message", line}, {"level", static_cast<int>(level)}});
    });
  }

 private:
  void write_all(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a full disk must not take the program down
      done += static_cast<std::size_t>(n);
    }
  }

  int fd_;
  std::mutex mutex_;
  shell::Shell* shell_ = nullptr;
};

Level level_from(const shell::IpcRequest& req) {
  const auto v = shell::arg<std::int64_t>(req, "level");
  if (v < 1 || v > 5) {
    throw shell::arg_error(
        req.command, "level",
        "invalid value: integer `" + std::to_string(v) + "`, expected a level from 1 to 5");
  }
  return static_cast<Level>(v);
}

class LogPlugin final : public shell::Plugin {
 public:
  ~LogPlugin() override {
    if (targets_) targets_->attach(nullptr);
  }

  std::string name() const override { return "log"; }

  void setup(shell::Shell& shell) override {
    const fs::path folder = shell.dirs().app_log;
    fs::create_directories(folder);  // throws with the system's text
    const fs::path file = folder / (shell.context().product_name + ".log");
    std::error_code ec;
    const bool present = fs::exists(file, ec);
    if (ec) throw fs::filesystem_error("unable to read the log file", file, ec);
    if (present && fs::file_size(file) > max_kept_log_bytes) fs::remove(file);
    // The log names pupils and quotes their data: this account's alone.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
      throw fs::filesystem_error("unable to open the log file", file, {errno, std::generic_category()});
    // One that an earlier version left open to every account is closed.
    close_to_others(file);
    targets_ = std::make_shared<Targets>(fd);
    targets_->attach(&shell);
    shell::install_log_sink(
        [targets = targets_](Level level, const std::string& line) { targets->write(level, line); });
  }

  bool handle(shell::Shell&, shell::IpcRequest& req, std::string_view command) override {
    if (command != "log") return false;
    // Every key is read before the record is made: a bad one makes none.
    const Level level = level_from(req);
    const auto message = shell::arg<std::string>(req, "message");
    const auto location = shell::opt_arg<std::string>(req, "location");
    shell::opt_arg<std::string>(req, "file");
    shell::opt_arg<std::int64_t>(req, "line");
    shell::opt_arg<std::map<std::string, std::string>>(req, "keyValues");
    shell::log(level, location ? "webview:" + *location : std::string("webview"), message);
    req.reply.resolve(nullptr);
    return true;
  }

  void shutdown(shell::Shell&) override {
    if (targets_) targets_->attach(nullptr);
  }

 private:
  std::shared_ptr<Targets> targets_;
};

}  // namespace

std::unique_ptr<shell::Plugin> make_log_plugin() { return std::make_unique<LogPlugin>(); }

}  // namespace kerbelle::plugins
