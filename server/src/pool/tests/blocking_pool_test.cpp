/*
 * Checks how the blocking pool sizes itself and hands back results. A task submitted while every
 * thread is busy gets a new thread until the pool's thread cap, and after that it waits in a
 * queue. Idle threads are reused, the most recently idle first, and that holds after a task that
 * throws as well. A task's failure, or its refusal after shutdown, reaches the caller through the
 * second callback as a cancelled flag and a message.
 */
#include "pool/blocking_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

TEST(BlockingPoolTest, ACheapTaskNeverWaitsBehindLongOnes) {
  BlockingPool pool(8);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // Four tasks block on the gate, so none of the pool's threads is idle when the fifth task
  // arrives.
  for (int i = 0; i < 4; ++i) pool.submit([gate] { gate.wait(); });
  std::promise<void> ran;
  pool.submit([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The fifth task got a thread of its own, which makes five threads in all, well below the cap of
  // eight.
  EXPECT_EQ(pool.thread_count(), 5u);
  release.set_value();
}

TEST(BlockingPoolTest, AtTheCapTasksQueueInsteadOfAddingThreads) {
  BlockingPool pool(2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> done{0};
  // With a cap of two, three of these five tasks can only run once the two gated ones return.
  for (int i = 0; i < 5; ++i)
    pool.submit([gate, &done] {
      gate.wait();
      ++done;
    });
  EXPECT_EQ(pool.thread_count(), 2u);
  release.set_value();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (done.load() < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(done.load(), 5);
}

// Of several idle threads, the one that finished last takes the next task
// (the others run out their keep-alive), also after a task that failed.
TEST(BlockingPoolTest, TasksOneAfterAnotherStayOnTheThreadIdleLast) {
  BlockingPool pool(8);
  auto wait_until_all_idle = [&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Calls are spaced so that each task is handed to a pool that has gone fully idle, with no
    // thread still finishing the previous task.
    while (pool.idle_threads() != pool.thread_count() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  };
  {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    for (int i = 0; i < 3; ++i) pool.submit([gate] { gate.wait(); });
    release.set_value();
  }
  wait_until_all_idle();
  ASSERT_EQ(pool.thread_count(), 3u);
  std::vector<std::thread::id> ran_on;
  for (int i = 0; i < 6; ++i) {
    std::promise<std::thread::id> id;
    // The third task throws, and the failure callback receives the error so it does not escape the
    // worker thread.
    if (i == 2) {
      pool.submit(
          [&] {
            id.set_value(std::this_thread::get_id());
            throw std::runtime_error("task broke");
          },
          [](bool, std::string) {});
    } else {
      pool.submit([&] { id.set_value(std::this_thread::get_id()); });
    }
    // Blocking on the id keeps the tasks strictly one after another, so any of the three idle
    // threads could take each one.
    ran_on.push_back(id.get_future().get());
    wait_until_all_idle();
  }
  for (std::size_t i = 1; i < ran_on.size(); ++i) EXPECT_EQ(ran_on[i], ran_on[0]) << "task " << i;
  EXPECT_EQ(pool.thread_count(), 3u);
}

TEST(BlockingPoolTest, FailuresAndCancellationsReachTheCaller) {
  std::promise<std::pair<bool, std::string>> failed;
  std::promise<bool> cancelled;
  {
    BlockingPool pool(1);
    pool.submit([] { throw std::runtime_error("engine broke"); },
                [&](bool c, std::string m) {
                  failed.set_value({c, m});
                });
    auto f = failed.get_future().get();
    EXPECT_FALSE(f.first);
    EXPECT_EQ(f.second, "engine broke");
    pool.shutdown();
    // Work submitted after shutdown is not run: its callback gets cancelled = true, and the check
    // waits until the pool itself is gone.
    pool.submit([] {}, [&](bool c, std::string) { cancelled.set_value(c); });
  }
  EXPECT_TRUE(cancelled.get_future().get());
}

}  // namespace
}  // namespace ostrel
