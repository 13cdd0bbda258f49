// The pool the model's windows share: every task runs once, in the caller's
// job, however many threads the pool has.
#include "models/model_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/job_control.h"

namespace ostrel {
namespace {

TEST(ModelThreads, EveryTaskRunsOnceInTheCallersJob) {
  auto job = std::make_shared<JobControl>();
  JobScope scope(job);
  for (std::size_t threads : {1u, 2u, 5u}) {
    set_model_threads(threads);
    EXPECT_EQ(model_threads(), threads);
    for (std::size_t count : {0u, 1u, 3u, 100u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " tasks");
      std::vector<std::atomic<int>> runs(count);
      std::atomic<int> outside_the_job{0};
      std::mutex lock;
      std::set<std::thread::id> seen;
      run_on_model_threads(count, [&](std::size_t i) {
        ++runs[i];
        if (current_job() != job) ++outside_the_job;
        std::lock_guard<std::mutex> guard(lock);
        seen.insert(std::this_thread::get_id());
      });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
      EXPECT_EQ(outside_the_job.load(), 0);
      // One thread alone runs everything on the caller's.
      if (threads == 1 && count > 0) {
        EXPECT_EQ(seen, std::set{std::this_thread::get_id()});
      }
    }
  }
}

TEST(ModelThreads, AThreadIsAskedForEveryShareOfTasks) {
  set_model_threads(4);
  for (std::size_t count : {1u, 8u, 9u, 16u, 17u, 200u}) {
    SCOPED_TRACE(std::to_string(count) + " tasks");
    std::vector<std::atomic<int>> runs(count);
    std::mutex lock;
    std::set<std::thread::id> seen;
    run_on_model_threads(
        count,
        [&](std::size_t i) {
          ++runs[i];
          std::lock_guard<std::mutex> guard(lock);
          seen.insert(std::this_thread::get_id());
        },
        8);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    // Up to eight tasks stay on the caller; then one thread per eight, at
    // most the pool's.
    if (count <= 8) {
      EXPECT_EQ(seen, std::set{std::this_thread::get_id()});
    }
    EXPECT_LE(seen.size(), std::min<std::size_t>(4, (count + 7) / 8));
  }
}

// A helper woken for a batch its caller finished alone (the helper came
// late) joins no later batch beyond the helpers that batch asked for: many
// rounds of a batch that wants one helper, its tasks short enough for the
// caller to finish them first.
TEST(ModelThreads, AHelperWokenLateJoinsNoBatchBeyondItsShare) {
  set_model_threads(4);
  for (int round = 0; round < 2000; ++round) {
    for (std::size_t count : {9u, 16u}) {
      std::mutex lock;
      std::set<std::thread::id> seen;
      run_on_model_threads(
          count,
          [&](std::size_t) {
            std::lock_guard<std::mutex> guard(lock);
            seen.insert(std::this_thread::get_id());
          },
          8);
      ASSERT_LE(seen.size(), 2u) << "round " << round << ", " << count << " tasks";
    }
  }
}

// While the callers of other batches keep every processor of the pool
// working, a batch wakes no helper and runs on its caller alone; once they
// are done, helpers are asked for again.
TEST(ModelThreads, ABatchRunsOnItsCallerWhileOthersKeepEveryProcessorBusy) {
  set_model_threads(2);
  std::mutex lock;
  std::condition_variable changed;
  bool working = false;
  bool release = false;
  std::thread other([&] {
    run_on_model_threads(1, [&](std::size_t) {
      std::unique_lock guard(lock);
      working = true;
      changed.notify_all();
      changed.wait(guard, [&] { return release; });
    });
  });
  {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return working; });
  }
  std::set<std::thread::id> seen;
  run_on_model_threads(16, [&](std::size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard guard(lock);
    seen.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(seen, std::set{std::this_thread::get_id()});
  {
    std::lock_guard guard(lock);
    release = true;
  }
  changed.notify_all();
  other.join();
  // Alone again, the batch is shared with a helper: each task waits (a few
  // seconds at most) until a second thread has taken one.
  seen.clear();
  run_on_model_threads(16, [&](std::size_t) {
    std::unique_lock guard(lock);
    seen.insert(std::this_thread::get_id());
    changed.notify_all();
    changed.wait_for(guard, std::chrono::seconds(5), [&] { return seen.size() >= 2; });
  });
  EXPECT_EQ(seen.size(), 2u);
}

TEST(ModelThreads, CallersSideBySideShareThePool) {
  set_model_threads(3);
  std::atomic<int> total{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        run_on_model_threads(7, [&](std::size_t) { ++total; });
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(total.load(), 4 * 20 * 7);
}

}  // namespace
}  // namespace ostrel
