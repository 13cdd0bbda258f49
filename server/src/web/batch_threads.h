// The threads batches run on. Each batch has a thread of its own for its
// whole run, as before, but a thread whose batch ended waits a while for
// the next one instead of ending. A new thread costs more than its start:
// its allocator arena, its stack and its pattern scratch are mapped and
// touched afresh, and at its end given back with a flush of every core's
// address cache. With sessions starting batches side by side that was paid
// once per batch; a thread kept warm pays it once.
//
// A thread can also be made ready before its batch: when files are
// uploaded for a batch, a new thread touches the memory a batch's files
// take (a heap block and a stretch of its stack) and waits, so the first
// batches side by side do not pay the first touch of every page (tens of
// microseconds each on this kind of virtual machine) while they run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel {

class BatchThreads {
 public:
  explicit BatchThreads(std::chrono::milliseconds keep_alive = std::chrono::seconds(60));
  BatchThreads(const BatchThreads&) = delete;
  BatchThreads& operator=(const BatchThreads&) = delete;
  // Threads still running or waiting keep the shared part alive; waiting
  // ones end after their keep-alive as usual.
  ~BatchThreads() = default;

  // Runs `work` on a thread of its own: the one that became idle last, else
  // one still warming up (as soon as it is done), else a new detached
  // thread. Throws std::system_error when none can be started
  // (nothing runs then).
  void run(std::function<void()> work);

  // Asks for one more thread ready for a batch about to start, up to
  // `limit` asked for at once: a new thread is started (and warms itself)
  // while the threads idle or warming are fewer than those asked for. Each
  // run() takes one ask back, and so does each idle thread that ends for
  // want of work (an ask whose batch never came). Never throws: without a
  // thread the batch starts one of its own as before.
  void prepare(std::size_t limit);

  // Threads started and not yet ended, and those of them waiting for work.
  std::size_t thread_count() const;
  std::size_t idle_threads() const;
  // Threads started by prepare() still warming up.
  std::size_t warming_threads() const;

 private:
  struct Idle {
    std::condition_variable wake;
    std::function<void()> work;  // set by run() when it takes this thread
  };
  struct Shared {
    explicit Shared(std::chrono::milliseconds keep_alive) : keep_alive(keep_alive) {}
    const std::chrono::milliseconds keep_alive;
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Idle>> idle;  // the last one became idle last
    std::size_t threads = 0;
    std::size_t warming = 0;  // started by prepare(), not yet idle
    std::size_t asked = 0;    // prepare() calls not yet taken back
    // Batches waiting for a warming thread, never more than are warming.
    std::deque<std::function<void()>> handed;
  };
  // `warming`: the thread was started by prepare() and warms up first.
  static void loop(const std::shared_ptr<Shared>& shared, std::function<void()> work, bool warming);

  std::shared_ptr<Shared> shared_;
};

}  // namespace ostrel
