#pragma once
// The connections to one database file: up to `max_connections`, each owned
// by a worker thread of its own, opened on demand and closed when idle or old.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "connection.hpp"

namespace kerbelle::plugins::sql {

struct PoolOptions {
  std::size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  ConnectionSettings connection;
};

struct PoolStats {
  std::size_t connections = 0;  // open now
  std::size_t busy = 0;         // running a request now
  std::size_t queued = 0;       // waiting for a connection
  std::size_t threads = 0;      // worker threads not yet joined
  std::size_t opened = 0;       // connections opened over the pool's life
  std::size_t peak_busy = 0;    // most requests ever running at once
};

inline constexpr std::string_view pool_timeout_text = "pool timed out while waiting for an open connection";
inline constexpr std::string_view pool_closed_text = "attempted to acquire a connection on a closed pool";

class Pool {
 public:
  // One request. `run` is called on a worker with a connection and returns
  // what settles the request, called once the connection is back in the
  // pool (so the next request finds it free, with its warm page cache).
  // `fail` is called with a text when the request cannot get a connection.
  // Exactly one of `run` and `fail` is called.
  using Settle = std::function<void()>;
  struct Job {
    std::function<Settle(Connection&)> run;
    std::function<void(const std::string&)> fail;
  };

  Pool(std::filesystem::path file, PoolOptions options);
  // close(false): a pool dropped unclosed (a queued `close` task dropped at the
  // exit) still finishes the requests sent to it, the teacher's last changes.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void submit(Job job);
  // Stops taking requests and joins every thread. `abort`: queued requests
  // fail and running statements are interrupted; otherwise both finish.
  // Must not be called from one of the pool's own workers. Idempotent.
  void close(bool abort);
  PoolStats stats() const;

 private:
  struct Worker {
    std::thread thread;
    Connection* connection = nullptr;  // set while open; guarded by mutex_
    bool busy = false;
    bool done = false;
  };
  struct Queued {
    Job job;
    std::chrono::steady_clock::time_point deadline;
  };

  bool spawn_locked();
  bool needs_worker_locked() const;
  bool all_done_locked() const;
  void worker_main(Worker& self);
  void timer_main();
  std::size_t live_locked() const;

  const std::filesystem::path file_;
  const PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable work_cv_;   // workers: a job or closing
  std::condition_variable timer_cv_;  // timer: a deadline, a finished worker or stop
  std::condition_variable idle_cv_;   // close(): every worker has ended
  std::deque<Queued> queue_;
  std::list<Worker> workers_;
  std::size_t opening_ = 0, busy_ = 0, open_ = 0, opened_ = 0, peak_busy_ = 0;
  std::size_t joining_ = 0;  // finished workers taken out of the list, not yet joined
  bool closing_ = false, aborting_ = false, timer_stop_ = false;
  std::thread timer_;
  std::once_flag closed_;
};

}  // namespace kerbelle::plugins::sql
