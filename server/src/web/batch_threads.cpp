#include "web/batch_threads.h"

#include <thread>
#include <utility>

namespace ostrel {

BatchThreads::BatchThreads(std::chrono::milliseconds keep_alive)
    : shared_(std::make_shared<Shared>(keep_alive)) {}

void BatchThreads::run(std::function<void()> work) {
  {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->idle.empty()) {
      std::shared_ptr<Idle> idle = std::move(shared_->idle.back());
      shared_->idle.pop_back();
      idle->work = std::move(work);
      lock.unlock();
      idle->wake.notify_one();
      return;
    }
    ++shared_->threads;
  }
  try {
    std::thread([shared = shared_, work = std::move(work)]() mutable {
      loop(shared, std::move(work));
    }).detach();
  } catch (...) {
    std::lock_guard lock(shared_->mutex);
    --shared_->threads;
    throw;
  }
}

void BatchThreads::loop(const std::shared_ptr<Shared>& shared, std::function<void()> work) {
  auto me = std::make_shared<Idle>();
  for (;;) {
    // The work catches at its own edge; what escapes ends the process, as
    // it would on a thread of its own.
    work();
    work = nullptr;  // what the batch held goes before the wait
    std::unique_lock lock(shared->mutex);
    shared->idle.push_back(me);
    const bool called =
        me->wake.wait_for(lock, shared->keep_alive, [&] { return me->work != nullptr; });
    if (!called) {
      std::erase(shared->idle, me);
      --shared->threads;
      return;
    }
    work = std::move(me->work);
    me->work = nullptr;
  }
}

std::size_t BatchThreads::thread_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

std::size_t BatchThreads::idle_threads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->idle.size();
}

}  // namespace ostrel
