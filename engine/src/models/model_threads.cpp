#include "models/model_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/job_control.h"
#include "core/processors.h"

namespace ostrel {
namespace {

std::atomic<std::size_t> chosen_threads{0};  // 0: worker_threads()

// Set while this thread runs a batch of the pool, as its caller or as a
// helper: it is counted among the busy threads once, however deep the
// batches it starts from inside one.
thread_local bool counted_busy = false;

// The tasks of one call, claimed one index at a time under the pool's lock.
struct Batch {
  const std::function<void(std::size_t)>* task = nullptr;
  std::shared_ptr<JobControl> job;
  std::size_t count = 0;
  std::size_t next = 0;  // the first index nobody has claimed
  std::size_t done = 0;
  // Helpers woken for this batch and helpers that joined it: a helper woken
  // late, after the batch it was woken for was done, joins no later batch
  // that has the helpers it asked for.
  std::size_t helpers = 0;
  std::size_t joined = 0;
  std::condition_variable finished;
};

class ModelPool {
 public:
  void run(std::size_t count, const std::function<void(std::size_t)>& task,
           std::size_t tasks_per_thread) {
    Batch batch;
    batch.task = &task;
    batch.job = current_job();
    batch.count = count;
    const std::size_t threads = (count + tasks_per_thread - 1) / tasks_per_thread;
    std::unique_lock lock(mutex_);
    BusyMark mark(*this);
    const std::size_t helpers = start_helpers(lock, std::min(threads - 1, idle_processors()));
    if (helpers > 0) {
      batch.helpers = helpers;
      batches_.push_back(&batch);
      for (std::size_t i = 0; i < helpers; ++i) work_.notify_one();
    }
    // The caller takes tasks like any helper; a batch no helper was woken
    // for runs here alone, without a hand-over.
    while (batch.next < batch.count) {
      const std::size_t i = claim(batch);
      lock.unlock();
      run_task(batch, i);
      lock.lock();
      ++batch.done;
    }
    // A thread that waits for the helpers' last tasks leaves its processor
    // to others meanwhile.
    const bool was_busy = counted_busy;
    if (was_busy) {
      counted_busy = false;
      --busy_;
    }
    batch.finished.wait(lock, [&] { return batch.done == batch.count; });
    if (was_busy) {
      counted_busy = true;
      ++busy_;
    }
  }

 private:
  // Counts the calling thread among the busy ones while it lives, unless it
  // is counted already. Made and destroyed under the lock.
  class BusyMark {
   public:
    explicit BusyMark(ModelPool& pool) : pool_(pool), counts_(!counted_busy) {
      if (!counts_) return;
      counted_busy = true;
      ++pool_.busy_;
    }
    ~BusyMark() {
      if (!counts_) return;
      counted_busy = false;
      --pool_.busy_;
    }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

   private:
    ModelPool& pool_;
    bool counts_;
  };

  // Processors no thread of the pool's batches is running on. Woken for a
  // batch while the others' callers keep every processor busy (a loaded
  // server), a helper only takes turns with them and adds its wake-up and a
  // fetch of the model's memory into another core's caches to the work.
  // Needs the lock.
  std::size_t idle_processors() const {
    const std::size_t limit = model_threads();
    return busy_ < limit ? limit - busy_ : 0;
  }

  // Helpers for `wanted` more tasks: at most model_threads() - 1, started
  // on first need. Needs the lock.
  std::size_t start_helpers(std::unique_lock<std::mutex>& /*held*/, std::size_t wanted) {
    const std::size_t limit = model_threads() - 1;
    while (started_ < std::min(limit, wanted)) {
      try {
        std::thread([this] { help(); }).detach();
      } catch (const std::system_error&) {
        break;  // the threads started so far, or the caller alone, do the work
      }
      ++started_;
    }
    return std::min({limit, wanted, started_});
  }

  // The next index of `batch`; a batch whose indexes are all claimed leaves
  // the queue. Needs the lock.
  std::size_t claim(Batch& batch) {
    const std::size_t i = batch.next++;
    if (batch.next == batch.count) {
      auto it = std::find(batches_.begin(), batches_.end(), &batch);
      if (it != batches_.end()) batches_.erase(it);
    }
    return i;
  }

  static void run_task(const Batch& batch, std::size_t i) {
    JobScope scope(batch.job);
    try {
      (*batch.task)(i);
    } catch (...) {  // the task's own edge should have caught it
    }
  }

  // The first batch that still wants a helper, or null. Needs the lock.
  Batch* wanting_help() const {
    for (Batch* batch : batches_) {
      if (batch->joined < batch->helpers) return batch;
    }
    return nullptr;
  }

  void help() {
    std::unique_lock lock(mutex_);
    for (;;) {
      Batch* batch = nullptr;
      work_.wait(lock, [&] { return (batch = wanting_help()) != nullptr; });
      ++batch->joined;
      BusyMark mark(*this);
      // Tasks of this batch until none is left to claim; the batch is not
      // touched after its last task is counted (its caller may be gone).
      while (batch->next < batch->count) {
        const std::size_t i = claim(*batch);
        lock.unlock();
        run_task(*batch, i);
        lock.lock();
        if (++batch->done == batch->count) {
          batch->finished.notify_one();
          break;
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Batch*> batches_;  // batches with indexes nobody has claimed
  std::size_t started_ = 0;
  std::size_t busy_ = 0;  // threads running batches, callers included
};

ModelPool& pool() {
  // Never destroyed: its threads sleep on it until the process ends.
  static ModelPool* const shared = new ModelPool;
  return *shared;
}

}  // namespace

std::size_t model_threads() {
  const std::size_t chosen = chosen_threads.load(std::memory_order_relaxed);
  return chosen > 0 ? chosen : static_cast<std::size_t>(worker_threads());
}

void set_model_threads(std::size_t threads) {
  chosen_threads.store(std::max<std::size_t>(threads, 1), std::memory_order_relaxed);
}

void run_on_model_threads(std::size_t count, const std::function<void(std::size_t)>& task,
                          std::size_t tasks_per_thread) {
  if (count == 0) return;
  pool().run(count, task, std::max<std::size_t>(tasks_per_thread, 1));
}

}  // namespace ostrel
