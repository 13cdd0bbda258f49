// The pool for blocking work: engine jobs and anything else that must not
// run on the asynchronous workers. It starts a new thread whenever a task
// arrives and no thread is idle, up to a cap, so a cheap request is never
// queued behind long jobs; idle threads end after a while. A task goes to
// the thread that became idle last: its caches and its allocator arena are
// the warmest, and the others can run out their time and end. Work on request
// bodies comes in through the pool's admission, which holds the bytes of
// such work in flight under a cap.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pool/admission.h"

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

  // Like submit, once `bytes` fit under the admission's cap (in order of
  // arrival); they count until the task and what it owns are gone, also
  // when it fails or is cancelled. With `give_back_memory` the thread then
  // hands the memory freed by the task back to the system, and the next
  // thread to end for want of work does so once more.
  void submit_admitted(std::size_t bytes, Task task, FailureFn on_failure, bool give_back_memory);

  // The same with the admission's options: the lane, the test whether the
  // work is abandoned while it waits (it then runs at once without a
  // claim, to answer), and `admitted`, which sees the ticket before the
  // task is queued (to let the work's claim grow).
  struct AdmitOptions {
    Admission::Lane lane = Admission::Lane::Main;
    Admission::Abandoned abandoned;
    std::function<void(const Admission::Ticket&)> admitted;
    // The claim the work already holds (its body's), which the work's claim
    // takes over.
    Admission::Ticket held;
  };
  void submit_admitted(std::size_t bytes, Task task, FailureFn on_failure, bool give_back_memory,
                       AdmitOptions options);

  // The cap of the admission; none until set.
  void set_admission_cap(std::size_t bytes) { admission_.set_cap(bytes); }
  const Admission& admission() const { return admission_; }
  Admission& admission() { return admission_; }

  // Refuses new tasks, cancels queued ones and waits for running ones.
  void shutdown();

  std::size_t thread_count() const;
  // Threads waiting for work.
  std::size_t idle_threads() const;
  std::size_t max_threads() const { return max_threads_; }

  // A number for the next task, from 1: failure texts quote it.
  uint64_t next_task_id() { return next_task_id_.fetch_add(1); }

 private:
  struct Item {
    Task task;
    FailureFn on_failure;
    bool give_back_memory = false;
    // The admitted work's claim, given back when the item goes, however
    // its task ended.
    Admission::Ticket claim{};
  };
  // A thread waiting for work. Shared, so that the thread that hands it a
  // task can wake it after letting go of the lock (the woken thread then
  // does not wait for the lock at once), even should it have gone by then.
  struct IdleThread {
    std::condition_variable wake;
    bool called = false;  // taken off the list to run a queued task
  };
  void push(Item item);
  void worker(const std::shared_ptr<IdleThread>& me);

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  mutable std::mutex mutex_;
  std::condition_variable all_done_;
  std::deque<Item> queue_;
  std::size_t threads_ = 0;
  std::vector<std::shared_ptr<IdleThread>> idle_;  // the last one became idle last
  bool stopping_ = false;
  std::atomic<bool> trim_when_idle_{false};
  Admission admission_{std::numeric_limits<std::size_t>::max()};
  std::atomic<uint64_t> next_task_id_{1};
};

}  // namespace ostrel
