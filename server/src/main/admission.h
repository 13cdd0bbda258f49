// Admission to the blocking roads: the work of large request bodies is held
// under one cap of bytes, so that many large requests at once wait their
// turn instead of growing the server's memory without bound. Nothing here
// blocks a thread: a request that does not fit is queued with the function
// that starts it, and the claim that frees enough room starts it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ostrel {

class Admission {
 public:
  // A claim on part of the budget, given back when the last copy goes:
  // whatever way the work ends (done, failed, thrown, cancelled, never
  // started), dropping what it owns gives the bytes back.
  class Ticket {
   public:
    Ticket() = default;

   private:
    friend class Admission;
    struct Claim;
    std::shared_ptr<Claim> claim_;
  };

  using Start = std::function<void(Ticket)>;

  explicit Admission(std::size_t cap);
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // Calls `start` with a ticket for `bytes` once they fit under the cap,
  // in order of arrival: right away when nothing waits and they fit, else
  // from the thread whose ticket frees the room. A claim larger than the
  // whole cap is let in alone, once nothing else is in flight. `start`
  // should only hand the work on; what it throws is swallowed.
  void enqueue(std::size_t bytes, Start start);

  // A new cap; waiting claims that now fit start at once.
  void set_cap(std::size_t cap);
  // From now on every claim starts at once whatever the budget, the waiting
  // ones included: for shutting down, when the work is refused anyway.
  void open();

  std::size_t cap() const;
  std::size_t in_flight() const;  // bytes of live tickets
  std::size_t waiting() const;    // queued claims

 private:
  struct Waiter {
    std::size_t bytes;
    Start start;
  };
  struct State {
    mutable std::mutex mutex;
    std::size_t cap;
    std::size_t in_flight = 0;
    std::size_t running = 0;  // live tickets
    std::deque<Waiter> queue;
    bool draining = false;
    bool open = false;

    bool fits(std::size_t bytes) const;
  };
  using StatePtr = std::shared_ptr<State>;

  // Counts `bytes` in; called with the lock held.
  static Ticket admit(const StatePtr& state, std::size_t bytes);
  // Starts queued claims from the front while they fit; called with the
  // lock held, which it lets go while a start runs.
  static void drain(const StatePtr& state, std::unique_lock<std::mutex>& lock);
  static void release(const StatePtr& state, std::size_t bytes);
  static void run_start(Start& start, Ticket ticket);

  std::shared_ptr<State> state_;
};

}  // namespace ostrel
