/*
 * Runs submitted tasks on detached threads that submit starts on demand, up to max_threads_. Tasks
 * wait in one queue under mutex_; idle workers wait on wake_ for at most keep_alive_ and end when
 * nothing arrives. Each ending worker lowers threads_, and the last one signals all_done_, which
 * shutdown waits on after swapping out the queue and reporting every dropped item as cancelled.
 * Failure handlers go through run_guarded, which swallows what they throw.
 */
#include "main/blocking_pool.h"

#include <exception>
#include <iostream>
#include <thread>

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
    wake_.notify_all();
  }
  // The dropped items are reported after the lock is let go, so a handler may call back into the
  // pool.
  for (auto& item : dropped) run_guarded(item.on_failure, true, "");
  std::unique_lock lock(mutex_);
  all_done_.wait(lock, [&] { return threads_ == 0; });
}

void BlockingPool::submit(Task task, FailureFn on_failure) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    run_guarded(on_failure, true, "");
    return;
  }
  queue_.push_back(Item{std::move(task), std::move(on_failure)});
  // With 2 idle workers and the queue now 2 long, a notify is enough; with 1 idle and 2 queued, a
  // new thread starts unless the cap is reached.
  if (idle_ >= queue_.size() || threads_ >= max_threads_) {
    wake_.notify_one();
    return;
  }
  // Counted before the thread exists, so concurrent submits cannot pass max_threads_.
  ++threads_;
  lock.unlock();
  try {
    std::thread([this] { worker(); }).detach();
  } catch (...) {
    // No thread could be started: the queued task waits for a running one.
    std::lock_guard again(mutex_);
    --threads_;
    // Only when no worker is left would the task never run, so the front item is failed instead.
    if (threads_ == 0 && !queue_.empty()) {
      Item item = std::move(queue_.front());
      queue_.pop_front();
      run_guarded(item.on_failure, false, "无法启动工作线程");
    }
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void BlockingPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool woke = wake_.wait_for(lock, keep_alive_, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    // A timeout ends the worker; while stopping, it still takes items until the queue is empty.
    if (!woke || (stopping_ && queue_.empty())) break;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      item.task();
    } catch (const std::exception& e) {
      run_guarded(item.on_failure, false, e.what());
    } catch (...) {
      run_guarded(item.on_failure, false, "");
    }
    // The finished item is destroyed before the lock is taken again.
    item = Item{};
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) all_done_.notify_all();
}

}  // namespace ostrel
