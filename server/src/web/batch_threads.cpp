#include "web/batch_threads.h"

#include <alloca.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

namespace ostrel {

namespace {

// About what the files of a batch take on a thread of their own: heap
// blocks (the document, its text and lists, the compressor's tables) and
// stack. Freed, the heap block goes back to the top of the thread's heap,
// which is kept below the trim threshold, so its pages stay.
constexpr std::size_t kWarmHeapBytes = std::size_t{1} << 20;
constexpr std::size_t kWarmStackBytes = std::size_t{128} << 10;

[[gnu::noinline]] void touch_stack(std::size_t bytes, std::size_t page) {
  auto* block = static_cast<volatile char*>(alloca(bytes));
  for (std::size_t i = 0; i < bytes; i += page) block[i] = 0;
}

// Writes a byte in every page of both, so the kernel maps them now rather
// than during the batch.
void warm_up() {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  touch_stack(kWarmStackBytes, page);
  auto* block = static_cast<volatile char*>(std::malloc(kWarmHeapBytes));
  if (block == nullptr) return;
  for (std::size_t i = 0; i < kWarmHeapBytes; i += page) block[i] = 0;
  std::free(const_cast<char*>(block));
}

}  // namespace

BatchThreads::BatchThreads(std::chrono::milliseconds keep_alive)
    : shared_(std::make_shared<Shared>(keep_alive)) {}

void BatchThreads::run(std::function<void()> work) {
  {
    std::unique_lock lock(shared_->mutex);
    if (shared_->asked > 0) --shared_->asked;
    if (!shared_->idle.empty()) {
      std::shared_ptr<Idle> idle = std::move(shared_->idle.back());
      shared_->idle.pop_back();
      idle->work = std::move(work);
      lock.unlock();
      idle->wake.notify_one();
      return;
    }
    // A thread still warming up takes it as soon as it is done: the rest of
    // its warm-up costs less than a cold thread.
    if (shared_->handed.size() < shared_->warming) {
      shared_->handed.push_back(std::move(work));
      return;
    }
    ++shared_->threads;
  }
  try {
    std::thread([shared = shared_, work = std::move(work)]() mutable {
      loop(shared, std::move(work), false);
    }).detach();
  } catch (...) {
    std::lock_guard lock(shared_->mutex);
    --shared_->threads;
    throw;
  }
}

void BatchThreads::prepare(std::size_t limit) {
  // The thread starts under the lock: a batch handed to a warming thread
  // must never wait for one that failed to start.
  std::lock_guard lock(shared_->mutex);
  shared_->asked = std::min(shared_->asked + 1, limit);
  if (shared_->idle.size() + shared_->warming >= shared_->asked) return;
  try {
    std::thread([shared = shared_] { loop(shared, warm_up, true); }).detach();
  } catch (const std::system_error&) {
    return;
  }
  ++shared_->threads;
  ++shared_->warming;
}

void BatchThreads::loop(const std::shared_ptr<Shared>& shared, std::function<void()> work,
                        bool warming) {
  auto me = std::make_shared<Idle>();
  for (;;) {
    // The work catches at its own edge; what escapes ends the process, as
    // it would on a thread of its own.
    work();
    work = nullptr;  // what the batch held goes before the wait
    std::unique_lock lock(shared->mutex);
    if (std::exchange(warming, false)) --shared->warming;
    if (!shared->handed.empty()) {
      work = std::move(shared->handed.front());
      shared->handed.pop_front();
      continue;
    }
    shared->idle.push_back(me);
    const bool called =
        me->wake.wait_for(lock, shared->keep_alive, [&] { return me->work != nullptr; });
    if (!called) {
      std::erase(shared->idle, me);
      --shared->threads;
      // Nobody came for it: an ask still open is taken to have been one
      // whose batch never started.
      if (shared->asked > 0) --shared->asked;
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

std::size_t BatchThreads::warming_threads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->warming;
}

}  // namespace ostrel
