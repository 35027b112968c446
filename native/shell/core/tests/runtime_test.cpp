/*
 * Exercises Runtime, whose spawn() queues tasks for its worker threads. Tasks run off the calling
 * thread on no more threads than requested, and a throwing task leaves its worker serving. stop()
 * waits for the running task while queued ones are dropped, their reply channels settled with a
 * "dropped its reply" error.
 */
#include "kerbelle/shell/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>

#include "fake_backend.hpp"

namespace kerbelle::shell {
namespace {

TEST(Runtime, RunsEveryTaskOffTheCallingThread) {
  std::mutex m;
  std::set<std::thread::id> ids;
  std::atomic<int> done{0};
  {
    Runtime rt(3);
    std::promise<void> all;
    for (int i = 0; i < 200; ++i) {
      rt.spawn([&] {
        {
          std::lock_guard lock(m);
          ids.insert(std::this_thread::get_id());
        }
        if (++done == 200) all.set_value();
      });
    }
    ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  }
  EXPECT_EQ(done.load(), 200);
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
  // Created with 3 workers, so at most 3 distinct thread ids.
  EXPECT_LE(ids.size(), 3u);
}

TEST(Runtime, AThrowingTaskLeavesTheWorkersAlive) {
  Runtime rt(1);
  rt.spawn([] { throw std::runtime_error("boom"); });
  std::promise<int> after;
  rt.spawn([&] { after.set_value(1); });
  auto f = after.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), 1);
}

TEST(Runtime, StopFinishesTheRunningTaskAndDropsQueuedOnes) {
  testing::ReplyProbe queued_reply;
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  Runtime rt(1);
  // The gate holds this task running so the next spawn is still queued when stop() is called.
  rt.spawn([&, gate = release.get_future().share()] {
    started.set_value();
    gate.wait();
    finished = true;
  });
  rt.spawn([reply = queued_reply.channel("get_changelog")] { reply.resolve("never"); });
  started.get_future().wait();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  });
  rt.stop();
  releaser.join();
  EXPECT_TRUE(finished);
  // The dropped task's reply channel still settles the page's call.
  ASSERT_EQ(queued_reply.calls, 1);
  EXPECT_FALSE(queued_reply.ok);
  EXPECT_EQ(queued_reply.value, "Command get_changelog dropped its reply");

  // Once stopped, the runtime never runs a newly spawned task.
  bool ran = false;
  rt.spawn([&] { ran = true; });
  rt.stop();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kerbelle::shell
