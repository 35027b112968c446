/*
 * FakeBackend implements shell::Backend without windows: window calls and event deliveries are
 * recorded in vectors under one mutex, and post_main queues work that run() executes on its own
 * thread until quit(). The accessors return copies, so tests can read them from any thread.
 * wait_for_deliveries sleeps on the same condition variable that deliver_event signals. ReplyProbe
 * makes a ReplyChannel whose callback stores the last outcome and wakes wait().
 */
#pragma once
// A backend without windows for shell tests: records what the shell asks of
// it and runs posted work on the thread that calls run().
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "kerbelle/shell/backend.hpp"

namespace kerbelle::testing {

class FakeBackend : public shell::Backend {
 public:
  struct Delivery {
    std::string webview;
    shell::Json event;
  };

  void post_main(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(fn));
    }
    // Notified after the lock is released, so a woken thread does not block on the mutex at once.
    cv_.notify_all();
  }

  void create_window(shell::Shell&, const shell::WindowConfig& config) override {
    std::lock_guard lock(mutex_);
    for (const auto& w : created_) {
      if (w.label == config.label) {
        // A repeated label throws window_exists_error and leaves created_ unchanged.
        throw shell::window_exists_error(config.label);
      }
    }
    created_.push_back(config);
  }

  void maximize_window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    maximized_.push_back(label);
  }

  void present_window(const std::string& label, const std::string& /*startup_id*/) override {
    std::lock_guard lock(mutex_);
    presented_.push_back(label);
  }

  std::vector<std::string> window_labels() const override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& w : created_) labels.push_back(w.label);
    return labels;
  }

  void deliver_event(const std::string& webview, const shell::Json& event) override {
    {
      std::lock_guard lock(mutex_);
      deliveries_.push_back({webview, event});
    }
    cv_.notify_all();
  }

  void run() override {
    std::unique_lock lock(mutex_);
    for (;;) {
      // Wakes when quit is set or work is queued; the predicate covers spurious wakeups.
      cv_.wait(lock, [this] { return quit_ || !posted_.empty(); });
      while (!posted_.empty()) {
        auto fn = std::move(posted_.front());
        posted_.pop_front();
        // The lock is dropped while fn runs, so posted work may call post_main or other members
        // without deadlocking on the non-recursive mutex.
        lock.unlock();
        fn();
        lock.lock();
      }
      // Quit is checked only after the queue is drained, so work posted before quit() still runs.
      if (quit_) return;
    }
  }

  void quit() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
  }

  bool window_command(shell::Shell&, shell::IpcRequest& req, std::string_view plugin,
                      std::string_view cmd) override {
    // Only plugin "window", command "title" is answered, with "main"; every other command returns
    // false.
    if (plugin == "window" && cmd == "title") {
      req.reply.resolve("main");
      return true;
    }
    return false;
  }

  void open_with_default(const std::string&) override {}

  std::vector<shell::WindowConfig> created() const {
    std::lock_guard lock(mutex_);
    return created_;
  }
  std::vector<std::string> maximized() const {
    std::lock_guard lock(mutex_);
    return maximized_;
  }
  std::vector<std::string> presented() const {
    std::lock_guard lock(mutex_);
    return presented_;
  }
  std::vector<Delivery> deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
  }
  // Waits until at least `n` events were delivered (or five seconds passed).
  std::vector<Delivery> wait_for_deliveries(std::size_t n) {
    std::unique_lock lock(mutex_);
    // Returns whatever was delivered even on timeout, so callers must check the size themselves.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return deliveries_.size() >= n; });
    return deliveries_;
  }
  std::size_t pending_posts() const {
    std::lock_guard lock(mutex_);
    return posted_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
  std::vector<shell::WindowConfig> created_;
  std::vector<std::string> maximized_;
  std::vector<std::string> presented_;
  std::vector<Delivery> deliveries_;
  bool quit_ = false;
};

// Collects the outcome of one call, from whatever thread settles it.
struct ReplyProbe {
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  bool ok = false;
  shell::Json value;

  shell::ReplyChannel channel(std::string command) {
    // The callback holds this, so the probe must outlive the channel; calls counts settlements,
    // while ok and value keep only the latest.
    return shell::ReplyChannel(std::move(command), [this](bool success, shell::Json v) {
      {
        std::lock_guard lock(mutex);
        ++calls;
        ok = success;
        value = std::move(v);
      }
      cv.notify_all();
    });
  }
  bool wait() {
    std::unique_lock lock(mutex);
    // False when nothing arrived within five seconds.
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return calls > 0; });
  }
};

}  // namespace kerbelle::testing
