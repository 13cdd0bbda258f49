// Admission to the blocking roads: the work of large request bodies is held
// under one cap of bytes, so that many large requests at once wait their
// turn instead of growing the server's memory without bound. Nothing here
// blocks a thread but a claim that grows: a request that does not fit is
// queued with the function that starts it, and the claim that frees enough
// room starts it.
//
// Small text requests have a reserve of their own beside the cap, so they
// never wait behind the large work queued in the main lane. A running
// claim grows as its work learns what it really holds (the inflated size
// of a package, the pixels of an image), and waits for that room like any
// other claim.
//
// A request's body is claimed before it is read, and the claim of the work
// on that body takes the body's claim over instead of adding to it: a
// request never waits for room it already holds.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ostrel {

class Admission {
 public:
  enum class Lane { Main, Small };
  enum class Growth { Granted, TooLarge, Busy, Stopped };

  class ClaimRef;

  // A claim on part of the budget, owned by one ticket at a time and given
  // back when its owner goes: whatever way the work ends (done, failed,
  // thrown, cancelled, never started), dropping what it owns gives the
  // bytes back. It moves from the request's body to the work on it, and
  // is never copied, so nothing but its work holds it.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&&) noexcept = default;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    // Adds `bytes` to the claim once they fit beside the other claims,
    // waiting on this thread while others hold the room. TooLarge when the
    // claim would pass the cap even alone, or already does (a claim let in
    // alone for being larger than the cap: then even for 0 bytes, so that
    // its work can ask before it starts); Busy when every claim in flight
    // is itself waiting to grow (nobody would give room back); Stopped when
    // `stop` turned true while waiting. A ticket without a claim grants.
    Growth grow(std::size_t bytes, const std::function<bool()>& stop = nullptr) const;
    std::size_t bytes() const;
    // A way for the work to grow the claim that does not keep it.
    ClaimRef ref() const;

   private:
    friend class Admission;
    friend class Admission::ClaimRef;
    struct Claim;
    // The one owner; ClaimRefs only look.
    std::shared_ptr<Claim> claim_;
  };

  // Grows a ticket's claim while it lives (see Ticket::grow); once the
  // ticket is gone, growing grants nothing and is Stopped.
  class ClaimRef {
   public:
    ClaimRef() = default;
    Growth grow(std::size_t bytes, const std::function<bool()>& stop = nullptr) const;

   private:
    friend class Admission;
    std::weak_ptr<Ticket::Claim> claim_;
    bool bound_ = false;
  };

  using Start = std::function<void(Ticket)>;
  // True once nobody waits for the claim's work any more.
  using Abandoned = std::function<bool()>;

  explicit Admission(std::size_t cap);
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // Calls `start` with a ticket for `bytes` once they fit under the cap,
  // in order of arrival within the lane: right away when nothing waits and
  // they fit, else from the thread whose ticket frees the room. A claim
  // larger than the whole cap is let in alone, once nothing else of its
  // lane is in flight. A waiting claim found abandoned starts at once with
  // an empty ticket, so that it can answer without holding anything.
  // `start` should only hand the work on; what it throws is swallowed.
  //
  // `held` is a claim the work already has (its body's). It counts while
  // the work waits, and the ticket handed to `start` is that same claim,
  // moved to `lane` and set to `bytes`: only the bytes beyond it must fit,
  // and when it already holds as many in the same lane it starts at once.
  void enqueue(std::size_t bytes, Start start, Lane lane = Lane::Main,
               Abandoned abandoned = nullptr, Ticket held = {});

  // Starts the waiting claims found abandoned now rather than at the next
  // release, so that they answer at once.
  void drop_abandoned();

  // A new cap; waiting claims that now fit start at once. The small lane's
  // reserve is a quarter of it, at most 64 MiB.
  void set_cap(std::size_t cap);
  // From now on every claim starts at once whatever the budget, the waiting
  // ones included: for shutting down, when the work is refused anyway.
  void open();

  std::size_t cap() const;
  std::size_t in_flight() const;  // bytes of live tickets, both lanes
  std::size_t waiting() const;    // queued claims, both lanes

 private:
  struct Waiter {
    std::size_t bytes;
    Start start;
    Abandoned abandoned;
    Ticket held;
  };
  struct LaneState {
    std::size_t in_flight = 0;
    std::size_t running = 0;  // live tickets
    std::deque<Waiter> queue;
  };
  struct State {
    mutable std::mutex mutex;
    std::condition_variable room;  // some bytes were given back
    std::size_t cap;
    std::size_t small_cap;
    LaneState main;
    LaneState small;
    std::size_t growing = 0;  // claims waiting to grow
    bool draining = false;
    bool open = false;

    LaneState& lane(Lane l) { return l == Lane::Small ? small : main; }
    std::size_t lane_cap(Lane l) const { return l == Lane::Small ? small_cap : cap; }
    bool fits(Lane l, std::size_t bytes, const Ticket& held = {});
  };
  using StatePtr = std::shared_ptr<State>;

  // Counts `bytes` in, as a new claim or as `held` set to that size; called
  // with the lock held.
  static Ticket admit(const StatePtr& state, Lane lane, std::size_t bytes, Ticket held = {});
  // Starts queued claims from the front while they fit, and abandoned ones
  // wherever they wait; called with the lock held, which it lets go while a
  // start runs.
  static void drain(const StatePtr& state, std::unique_lock<std::mutex>& lock);
  static bool drain_one(const StatePtr& state, Lane lane, std::unique_lock<std::mutex>& lock);
  static void release(const StatePtr& state, Lane lane, std::size_t bytes);
  static void run_start(Start& start, Ticket ticket);
  static Growth grow_claim(const std::shared_ptr<Ticket::Claim>& claim, std::size_t bytes,
                           const std::function<bool()>& stop);

  std::shared_ptr<State> state_;
};

}  // namespace ostrel
