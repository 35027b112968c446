#include "pool.hpp"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace kerbelle::plugins::sql {

using Clock = std::chrono::steady_clock;

Pool::Pool(std::filesystem::path file, PoolOptions options)
    : file_(std::move(file)), options_(options), timer_([this] { timer_main(); }) {}

Pool::~Pool() { close(false); }

std::size_t Pool::live_locked() const { return opening_ + open_; }

bool Pool::all_done_locked() const {
  return std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.done; });
}

// False when no thread could be started.
bool Pool::spawn_locked() {
  Worker& w = workers_.emplace_back();
  try {
    w.thread = std::thread([this, &w] { worker_main(w); });
  } catch (const std::system_error&) {
    workers_.pop_back();
    return false;
  }
  ++opening_;
  return true;
}

// Requests not yet promised to a worker: more are queued than there are
// idle and opening connections.
bool Pool::needs_worker_locked() const {
  return !closing_ && queue_.size() > (open_ - busy_) + opening_ && live_locked() < options_.max_connections;
}

void Pool::submit(Job job) {
  std::unique_lock lock(mutex_);
  if (closing_) {
    lock.unlock();
    job.fail(std::string(pool_closed_text));
    return;
  }
  queue_.push_back({std::move(job), Clock::now() + options_.acquire_timeout});
  if (needs_worker_locked() && !spawn_locked() && live_locked() == 0) {
    Job lost = std::move(queue_.back().job);
    queue_.pop_back();
    lock.unlock();
    lost.fail("unable to start a database worker thread");
    return;
  }
  lock.unlock();
  work_cv_.notify_one();
}

void Pool::worker_main(Worker& self) {
  std::unique_ptr<Connection> connection;
  std::string open_error;
  try {
    connection = std::make_unique<Connection>(file_, options_.connection);
  } catch (const std::exception& e) {
    open_error = shell::error_text(e);
  }

  std::unique_lock lock(mutex_);
  --opening_;
  bool may_replace = connection != nullptr;
  if (!connection) {
    // With no open connection to serve it, the request that asked for this
    // one learns why it cannot run.
    if (open_ == 0 && !queue_.empty()) {
      Job job = std::move(queue_.front().job);
      queue_.pop_front();
      lock.unlock();
      job.fail(open_error);
      lock.lock();
      may_replace = true;  // the others queued asked for connections of their own
    }
  } else {
    self.connection = connection.get();
    ++open_;
    ++opened_;
    auto last_used = Clock::now();
    while (true) {
      const auto idle_deadline = last_used + options_.idle_timeout;
      work_cv_.wait_until(lock, idle_deadline, [&] { return !queue_.empty() || closing_; });
      if (aborting_) break;
      if (queue_.empty()) {
        if (closing_ || Clock::now() >= idle_deadline) break;
        continue;
      }
      Job job = std::move(queue_.front().job);
      queue_.pop_front();
      self.busy = true;
      peak_busy_ = std::max(peak_busy_, ++busy_);
      lock.unlock();
      Settle settle;
      try {
        settle = job.run(*connection);
      } catch (...) {
        // A job reports its own failures; nothing may end the worker early.
      }
      lock.lock();
      self.busy = false;
      --busy_;
      last_used = Clock::now();
      const bool worn_out = (!closing_ && last_used - connection->opened_at() >= options_.max_lifetime) ||
                            connection->refused_writes();
      if (settle) {
        lock.unlock();
        try {
          settle();
        } catch (...) {
        }
        lock.lock();
      }
      if (worn_out) break;
    }
    self.connection = nullptr;
    lock.unlock();
    connection.reset();
    lock.lock();
    --open_;
  }

  // Whoever still waits gets a fresh connection (for a replaced one, or after
  // a failed opening that answered its request), or, once the pool is
  // closing and nobody is left, the closed text. A failed opening while
  // others are open leaves the request to them rather than retry at once.
  if (may_replace && needs_worker_locked()) spawn_locked();
  std::vector<Job> orphans;
  if (closing_ && live_locked() == 0) {
    for (auto& q : queue_) orphans.push_back(std::move(q.job));
    queue_.clear();
  }
  self.done = true;
  lock.unlock();
  for (auto& job : orphans) job.fail(std::string(pool_closed_text));
  timer_cv_.notify_one();
  idle_cv_.notify_all();
}

void Pool::timer_main() {
  std::unique_lock lock(mutex_);
  while (true) {
    std::list<Worker> finished;
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
    if (!finished.empty()) {
      // Out of the list but still counted until joined, as stats() says.
      const std::size_t count = finished.size();
      joining_ += count;
      lock.unlock();
      for (auto& w : finished) w.thread.join();
      finished.clear();
      lock.lock();
      joining_ -= count;
      continue;
    }
    // Every request waits the same time, so the queue is in deadline order.
    std::vector<Job> expired;
    const auto now = Clock::now();
    while (!queue_.empty() && queue_.front().deadline <= now) {
      expired.push_back(std::move(queue_.front().job));
      queue_.pop_front();
    }
    if (!expired.empty()) {
      lock.unlock();
      for (auto& job : expired) job.fail(std::string(pool_timeout_text));
      lock.lock();
      continue;
    }
    if (timer_stop_ && workers_.empty()) break;
    // A request queued from now on has its deadline a full timeout away, so
    // waking up that late still catches it in time: submit() need not wake
    // this thread.
    const auto idle_wait = std::max(options_.acquire_timeout, std::chrono::milliseconds(1));
    timer_cv_.wait_until(lock, queue_.empty() ? Clock::now() + idle_wait : queue_.front().deadline);
  }
}

void Pool::close(bool abort) {
  std::call_once(closed_, [&] {
    std::vector<Job> dropped;
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      aborting_ = abort;
      if (abort) {
        for (auto& q : queue_) dropped.push_back(std::move(q.job));
        queue_.clear();
        for (auto& w : workers_) {
          if (w.busy && w.connection != nullptr) w.connection->interrupt();
        }
      }
    }
    work_cv_.notify_all();
    for (auto& job : dropped) job.fail(std::string(pool_closed_text));
    {
      std::unique_lock lock(mutex_);
      idle_cv_.wait(lock, [&] { return all_done_locked(); });
      timer_stop_ = true;
    }
    timer_cv_.notify_all();
    timer_.join();  // it joins the finished workers on its way out
  });
}

PoolStats Pool::stats() const {
  std::lock_guard lock(mutex_);
  PoolStats s;
  s.connections = open_;
  s.busy = busy_;
  s.queued = queue_.size();
  s.threads = workers_.size() + joining_;
  s.opened = opened_;
  s.peak_busy = peak_busy_;
  return s;
}

}  // namespace kerbelle::plugins::sql
