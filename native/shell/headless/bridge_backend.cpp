#include "bridge_backend.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge_protocol.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/shell.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::headless {
namespace {

using shell::Json;

constexpr std::string_view log_target = "kerbelle::headless";

// Whole lines, from any thread, never interleaved.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  void write(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the reading side is gone; nothing is left to tell
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::mutex mutex_;
};

// The event loop's queue. Shared with the reader thread, which may outlive
// the backend when the shell exits before standard input ends.
class TaskQueue {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return stopped_ || !tasks_.empty(); });
        if (stopped_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      try {
        task();
      } catch (const std::exception& e) {
        shell::log_error(log_target, std::string("a task of the event loop failed: ") + e.what());
      }
    }
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      tasks_.clear();
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
};

class BridgeBackend final : public shell::Backend {
 public:
  explicit BridgeBackend(int protocol_fd)
      : out_(std::make_shared<Output>(protocol_fd)), loop_(std::make_shared<TaskQueue>()) {}

  void post_main(std::function<void()> fn) override { loop_->post(std::move(fn)); }

  void create_window(shell::Shell& shell, const shell::WindowConfig& config) override {
    std::lock_guard lock(mutex_);
    if (std::find(labels_.begin(), labels_.end(), config.label) != labels_.end()) {
      throw shell::window_exists_error(config.label);
    }
    labels_.push_back(config.label);
    shell_ = &shell;
  }

  // Nothing is shown, so there is nothing to maximize; the window must exist.
  void maximize_window(const std::string& label) override {
    if (!known(label)) throw shell::window_not_found_error(label);
  }

  void present_window(const std::string& label, const std::string& /*startup_id*/) override {
    if (!known(label)) throw shell::window_not_found_error(label);
  }

  std::vector<std::string> window_labels() const override {
    std::lock_guard lock(mutex_);
    return labels_;
  }

  void deliver_event(const std::string& webview, const Json& event) override {
    if (known(webview)) out_->write(event_line(webview, event));
  }

  void run() override {
    if (shell_ == nullptr) throw std::runtime_error("the bridge has no window to serve");
    start_reader();
    loop_->run();
  }

  void quit() override { loop_->stop(); }

  // Nothing to hand a URL to without a desktop; the request is only logged.
  void open_with_default(const std::string& url) override {
    shell::log_info(log_target, "open with the default handler: " + url);
  }

 private:
  bool known(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
  }

  void start_reader() {
    // Detached: it blocks on standard input, which may stay open after the
    // shell has exited; it holds only what it shares.
    std::thread([this, loop = loop_] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        loop->post([this, line = std::move(line)] { handle_line(line); });
      }
      loop->post([this] { shell_->exit(0); });
    }).detach();
  }

  // On the event loop, so `this` and the shell are alive.
  void handle_line(const std::string& line) {
    ParsedLine parsed = parse_request_line(line);
    if (!parsed.request) {
      out_->write(reply_line(parsed.id, false, parsed.error));
      return;
    }
    shell::IpcRequest req = std::move(parsed.request->request);
    if (!known(req.window)) {
      out_->write(reply_line(parsed.id, false, "unknown window `" + shell::echoed(req.window) + "`"));
      return;
    }
    req.reply = shell::ReplyChannel(req.command, [out = out_, id = parsed.id](bool ok, const Json& value) {
      out->write(reply_line(id, ok, value));
    });
    shell_->dispatch(std::move(req));
  }

  std::shared_ptr<Output> out_;
  std::shared_ptr<TaskQueue> loop_;
  mutable std::mutex mutex_;
  std::vector<std::string> labels_;
  shell::Shell* shell_ = nullptr;
};

}  // namespace

std::unique_ptr<shell::Backend> make_bridge_backend(int protocol_fd) {
  return std::make_unique<BridgeBackend>(protocol_fd);
}

}  // namespace kerbelle::headless
