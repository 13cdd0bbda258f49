// The pool for blocking work: engine jobs and anything else that must not
// run on the asynchronous workers. It starts a new thread whenever a task
// arrives and no thread is idle, up to a cap, so a cheap request is never
// queued behind long jobs; idle threads end after a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace ostrel {

class BlockingPool {
 public:
  using Task = std::function<void()>;

  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~BlockingPool();  // shutdown()
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `task` on a pool thread. When the task throws, `on_failure` runs
  // with cancelled = false and the failure's message; when the pool stops
  // before the task ran, with cancelled = true.
  using FailureFn = std::function<void(bool cancelled, std::string message)>;
  void submit(Task task, FailureFn on_failure = nullptr);

  // Refuses new tasks, cancels queued ones and waits for running ones.
  void shutdown();

  std::size_t thread_count() const;
  std::size_t max_threads() const { return max_threads_; }

 private:
  struct Item {
    Task task;
    FailureFn on_failure;
  };
  void worker();

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_done_;
  std::deque<Item> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace ostrel
