#pragma once
// The asynchronous runtime: a fixed pool of worker threads for tasks that
// must not hold the event-loop thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kerbelle::shell {

class Runtime {
 public:
  explicit Runtime(std::size_t threads = 4);
  ~Runtime();  // drains nothing further: stops accepting, finishes running tasks, joins
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Tasks spawned after stop() (or during it) are dropped.
  void spawn(std::function<void()> task);
  // What the destructor does, for owners that must end every task before
  // tearing down what the tasks use. Idempotent.
  void stop();
  // Tells running tasks to give up (stop() does so first): a task blocked on
  // the network polls this rather than hold the exit back.
  void cancel() { cancelled_.store(true); }
  const std::atomic<bool>& cancelled() const { return cancelled_; }

 private:
  void worker();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace kerbelle::shell
