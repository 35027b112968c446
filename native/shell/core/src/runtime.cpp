#include "kerbelle/shell/runtime.hpp"

#include <exception>
#include <string>
#include <utility>

#include "kerbelle/shell/log.hpp"

namespace kerbelle::shell {

Runtime::Runtime(std::size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  cancel();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    dropped.swap(queue_);
  }
  cv_.notify_all();
  // Dropped tasks are destroyed here, outside the lock: what they hold (reply
  // channels) may settle and post work as it goes.
  dropped.clear();
  for (auto& t : threads_) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  for (auto& t : threads_) {
    if (t.joinable()) t.detach();  // stop() called from one of its own tasks
  }
  std::lock_guard lock(mutex_);
  threads_.clear();
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // `task` dies at the end of this call, outside the lock
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void Runtime::worker() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      log_error("kerbelle::runtime", std::string("task failed: ") + e.what());
    } catch (...) {
      log_error("kerbelle::runtime", "task failed with an unknown exception");
    }
  }
}

}  // namespace kerbelle::shell
