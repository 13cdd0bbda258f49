#include "pool/blocking_pool.h"

#include <exception>
#include <iostream>
#include <thread>

#include "core/allocator_policy.h"
#include "core/fault.h"

namespace ostrel {

namespace {

void run_guarded(BlockingPool::FailureFn& on_failure, bool cancelled, const std::string& message) {
  if (!on_failure) return;
  try {
    on_failure(cancelled, message);
  } catch (...) {
    // A failing failure handler has nobody left to tell.
  }
}

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  shutdown();
}

void BlockingPool::shutdown() {
  std::deque<Item> dropped;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    for (const auto& idle : idle_) idle->wake.notify_one();
  }
  for (auto& item : dropped) run_guarded(item.on_failure, true, "");
  // Dropping the items gives their admission bytes back, which may start
  // waiting work; that work is refused like these.
  dropped.clear();
  admission_.open();
  std::unique_lock lock(mutex_);
  all_done_.wait(lock, [&] { return threads_ == 0; });
}

void BlockingPool::submit(Task task, FailureFn on_failure) {
  push(Item{std::move(task), std::move(on_failure)});
}

void BlockingPool::submit_admitted(std::size_t bytes, Task task, FailureFn on_failure,
                                   bool give_back_memory) {
  submit_admitted(bytes, std::move(task), std::move(on_failure), give_back_memory, AdmitOptions{});
}

void BlockingPool::submit_admitted(std::size_t bytes, Task task, FailureFn on_failure,
                                   bool give_back_memory, AdmitOptions options) {
  Admission::Abandoned abandoned = std::move(options.abandoned);
  const Admission::Lane lane = options.lane;
  admission_.enqueue(
      bytes,
      [this, task = std::move(task), on_failure = std::move(on_failure), give_back_memory,
       admitted = std::move(options.admitted)](Admission::Ticket ticket) mutable {
        if (admitted) admitted(ticket);
        push(Item{std::move(task), std::move(on_failure), give_back_memory, std::move(ticket)});
      },
      lane, std::move(abandoned), std::move(options.held));
}

void BlockingPool::push(Item item) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    run_guarded(item.on_failure, true, "");
    return;
  }
  queue_.push_back(std::move(item));
  if (!idle_.empty()) {
    std::shared_ptr<IdleThread> idle = std::move(idle_.back());
    idle_.pop_back();
    idle->called = true;
    lock.unlock();
    idle->wake.notify_one();
    return;
  }
  // At the cap the task waits for a running thread to finish its own.
  if (threads_ >= max_threads_) return;
  ++threads_;
  lock.unlock();
  try {
    std::thread([this, me = std::make_shared<IdleThread>()] { worker(me); }).detach();
  } catch (...) {
    // No thread could be started: the queued task waits for a running one.
    // With none left it fails, outside the lock: its failure reply and the
    // admission bytes it gives back may both come back into the pool.
    Item orphan;
    {
      std::lock_guard again(mutex_);
      --threads_;
      if (threads_ == 0 && !queue_.empty()) {
        orphan = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (orphan.task) run_guarded(orphan.on_failure, false, "无法启动工作线程");
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::size_t BlockingPool::idle_threads() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

void BlockingPool::worker(const std::shared_ptr<IdleThread>& me) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      me->called = false;
      idle_.push_back(me);
      const bool woke =
          me->wake.wait_for(lock, keep_alive_, [&] { return me->called || stopping_; });
      if (!me->called) std::erase(idle_, me);
      if (!woke) break;
      // A thread back from its task may have taken the task meant for this
      // one; the queue is looked at again.
      continue;
    }
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      item.task();
    } catch (...) {
      const std::string message = current_exception_message();
      report_internal_fault(message);
      run_guarded(item.on_failure, false, message);
    }
    const bool give_back = item.give_back_memory;
    // The task's data and its admission ticket go here, before the trim.
    item = Item{};
    if (give_back) {
      give_back_freed_memory();
      // The reply is still on its way out and is freed by the transport
      // later: the next thread to end for want of work trims once more.
      trim_when_idle_.store(true);
    }
    lock.lock();
  }
  // Read while the pool surely exists: once the count is down, shutdown
  // may return and the pool go.
  const bool trim = trim_when_idle_.exchange(false);
  --threads_;
  if (threads_ == 0) all_done_.notify_all();
  lock.unlock();
  if (trim) give_back_freed_memory();
}

}  // namespace ostrel
