// The threads batches run on: never the caller's, one per running batch,
// the idle one taken again, idle threads ending after their keep-alive, and
// threads readied ahead of their batches.
#include "web/batch_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <typename Pred>
bool eventually(Pred done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

TEST(BatchThreadsTest, RunningBatchesHaveThreadsOfTheirOwnAndIdleOnesAreTakenAgain) {
  BatchThreads threads(60s);
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::promise<std::thread::id> first, second;
  // Two batches at once: two threads, neither the caller's.
  for (auto* id : {&first, &second}) {
    threads.run([&, id] {
      id->set_value(std::this_thread::get_id());
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return release; });
    });
  }
  const std::thread::id a = first.get_future().get();
  const std::thread::id b = second.get_future().get();
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::this_thread::get_id());
  EXPECT_EQ(threads.thread_count(), 2u);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(eventually([&] { return threads.idle_threads() == 2; }));
  // The next batches go to the waiting threads; no third one starts.
  std::promise<std::thread::id> third;
  threads.run([&] { third.set_value(std::this_thread::get_id()); });
  const std::thread::id c = third.get_future().get();
  EXPECT_TRUE(c == a || c == b);
  ASSERT_TRUE(eventually([&] { return threads.idle_threads() == 2; }));
  EXPECT_EQ(threads.thread_count(), 2u);
}

TEST(BatchThreadsTest, IdleThreadsEndAfterTheKeepAliveAndNewOnesStart) {
  BatchThreads threads(20ms);
  std::promise<void> ran;
  threads.run([&] { ran.set_value(); });
  ran.get_future().get();
  ASSERT_TRUE(eventually([&] { return threads.thread_count() == 0; }));
  EXPECT_EQ(threads.idle_threads(), 0u);
  std::promise<void> again;
  threads.run([&] { again.set_value(); });
  again.get_future().get();
  // What a batch holds is let go when it ends, not when its thread ends.
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  BatchThreads kept(60s);
  kept.run([held = std::move(held)] {});
  ASSERT_TRUE(eventually([&] { return kept.idle_threads() == 1; }));
  EXPECT_TRUE(watch.expired());
}

TEST(BatchThreadsTest, ReadiedThreadsWaitForTheNextBatchesUpToTheLimit) {
  BatchThreads threads(60s);
  for (int i = 0; i < 3; ++i) threads.prepare(2);  // the third ask is over the limit
  ASSERT_TRUE(eventually([&] { return threads.idle_threads() == 2; }));
  EXPECT_EQ(threads.warming_threads(), 0u);
  EXPECT_EQ(threads.thread_count(), 2u);
  // Two batches at once take the two readied threads; none is started.
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::promise<void> first, second;
  for (auto* started : {&first, &second}) {
    threads.run([&, started] {
      started->set_value();
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return release; });
    });
  }
  first.get_future().get();
  second.get_future().get();
  EXPECT_EQ(threads.thread_count(), 2u);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(eventually([&] { return threads.idle_threads() == 2; }));
  // Each batch took its ask back: one more ask finds an idle thread.
  threads.prepare(2);
  EXPECT_EQ(threads.warming_threads(), 0u);
  EXPECT_EQ(threads.thread_count(), 2u);
  // Without any limit nothing is readied.
  BatchThreads none(60s);
  none.prepare(0);
  EXPECT_EQ(none.thread_count(), 0u);
}

TEST(BatchThreadsTest, AnAskWhoseBatchNeverCameEndsWithItsThread) {
  BatchThreads threads(100ms);
  threads.prepare(4);
  ASSERT_TRUE(eventually([&] { return threads.idle_threads() == 1; }));
  ASSERT_TRUE(eventually([&] { return threads.thread_count() == 0; }));
  // The stale ask went with the thread. Had it stayed, the ask after this
  // batch would find one ask too many and start a second thread.
  threads.prepare(4);
  std::promise<void> ran;
  threads.run([&] { ran.set_value(); });
  ran.get_future().get();
  ASSERT_TRUE(eventually([&] { return threads.idle_threads() == 1; }));
  threads.prepare(4);
  EXPECT_EQ(threads.warming_threads(), 0u);
  EXPECT_EQ(threads.thread_count(), 1u);
}

}  // namespace
}  // namespace ostrel
