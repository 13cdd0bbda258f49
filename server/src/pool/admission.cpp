#include "pool/admission.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace ostrel {

namespace {

std::size_t small_lane_cap(std::size_t cap) {
  return std::min(cap / 4, std::size_t{64} << 20);
}

}  // namespace

struct Admission::Ticket::Claim {
  StatePtr state;
  Lane lane;
  std::size_t bytes;  // grows under the state's lock

  Claim(StatePtr s, Lane l, std::size_t b) : state(std::move(s)), lane(l), bytes(b) {}
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim() { Admission::release(state, lane, bytes); }
};

bool Admission::State::fits(Lane l, std::size_t bytes, const Ticket& held) {
  if (open) return true;
  const LaneState& s = lane(l);
  // What the work already holds in this lane is not asked for again.
  std::size_t holds = 0;
  std::size_t holders = 0;
  if (held.claim_ && held.claim_->lane == l) {
    holds = held.claim_->bytes;
    holders = 1;
  }
  if (holders > 0 && bytes <= holds) return true;
  bytes -= holds;
  // Work already running that waits to grow comes before new work.
  if (l == Lane::Main && growing > 0) return false;
  // Alone, anything fits: a body larger than the whole cap still gets its
  // turn, just never beside another one of its lane.
  const std::size_t limit = lane_cap(l);
  return s.running == holders || (s.in_flight <= limit && bytes <= limit - s.in_flight);
}

Admission::Admission(std::size_t cap) : state_(std::make_shared<State>()) {
  state_->cap = cap;
  state_->small_cap = small_lane_cap(cap);
}

Admission::Ticket Admission::admit(const StatePtr& state, Lane lane, std::size_t bytes,
                                   Ticket held) {
  if (held.claim_) {
    // The claim the work holds moves to its lane and size.
    Ticket::Claim& claim = *held.claim_;
    LaneState& from = state->lane(claim.lane);
    from.in_flight -= claim.bytes;
    --from.running;
    LaneState& to = state->lane(lane);
    to.in_flight += bytes;
    ++to.running;
    claim.lane = lane;
    claim.bytes = bytes;
    return held;
  }
  LaneState& s = state->lane(lane);
  s.in_flight += bytes;
  ++s.running;
  Ticket ticket;
  try {
    ticket.claim_ = std::make_shared<Ticket::Claim>(state, lane, bytes);
  } catch (...) {
    s.in_flight -= bytes;
    --s.running;
    throw;
  }
  return ticket;
}

void Admission::run_start(Start& start, Ticket ticket) {
  try {
    start(std::move(ticket));
  } catch (...) {
    // The start owns the reply; the ticket it dropped gave the bytes back.
  }
}

void Admission::enqueue(std::size_t bytes, Start start, Lane lane, Abandoned abandoned,
                        Ticket held) {
  // A claim of another admission is nothing to this one.
  if (held.claim_ && held.claim_->state != state_) held = Ticket{};
  std::unique_lock lock(state_->mutex);
  LaneState& s = state_->lane(lane);
  // A claim that already holds its bytes takes nobody's turn.
  const bool holds_enough = held.claim_ && held.claim_->lane == lane && held.claim_->bytes >= bytes;
  if (!holds_enough && (!s.queue.empty() || !state_->fits(lane, bytes, held))) {
    s.queue.push_back(Waiter{bytes, std::move(start), std::move(abandoned), std::move(held)});
    return;
  }
  // A held claim that shrinks or changes lanes gives room back.
  const bool gives_back = held.claim_ && (held.claim_->lane != lane || held.claim_->bytes > bytes);
  Ticket ticket = admit(state_, lane, bytes, std::move(held));
  lock.unlock();
  run_start(start, std::move(ticket));
  if (gives_back) {
    lock.lock();
    drain(state_, lock);
  }
}

void Admission::drop_abandoned() {
  std::unique_lock lock(state_->mutex);
  drain(state_, lock);
}

bool Admission::drain_one(const StatePtr& state, Lane lane, std::unique_lock<std::mutex>& lock) {
  LaneState& s = state->lane(lane);
  // Work nobody waits for leaves the queue from wherever it stands, and
  // starts without a claim, only to answer.
  auto gone = std::find_if(s.queue.begin(), s.queue.end(), [](const Waiter& w) {
    try {
      return w.abandoned && w.abandoned();
    } catch (...) {
      return false;
    }
  });
  if (gone != s.queue.end()) {
    Waiter next = std::move(*gone);
    s.queue.erase(gone);
    lock.unlock();
    run_start(next.start, Ticket{});
    next = Waiter{};
    lock.lock();
    return true;
  }
  if (s.queue.empty() || !state->fits(lane, s.queue.front().bytes, s.queue.front().held)) {
    return false;
  }
  Waiter next = std::move(s.queue.front());
  s.queue.pop_front();
  Ticket ticket;
  try {
    ticket = admit(state, lane, next.bytes, std::move(next.held));
  } catch (...) {
    // Out of memory for the claim itself: put it back for the next turn.
    s.queue.push_front(std::move(next));
    return false;
  }
  lock.unlock();
  run_start(next.start, std::move(ticket));
  next = Waiter{};
  lock.lock();
  return true;
}

void Admission::drain(const StatePtr& state, std::unique_lock<std::mutex>& lock) {
  // A start may end its work at once and give its bytes back from inside
  // this loop, or another thread may give some back meanwhile; either way
  // the loop that is already running sees them, so there is never more
  // than one and it never recurses.
  if (state->draining) return;
  state->draining = true;
  for (;;) {
    const bool small = drain_one(state, Lane::Small, lock);
    const bool main = drain_one(state, Lane::Main, lock);
    if (!small && !main) break;
  }
  state->draining = false;
}

void Admission::release(const StatePtr& state, Lane lane, std::size_t bytes) {
  std::unique_lock lock(state->mutex);
  LaneState& s = state->lane(lane);
  s.in_flight -= bytes;
  --s.running;
  state->room.notify_all();
  drain(state, lock);
}

Admission::Growth Admission::Ticket::grow(std::size_t bytes,
                                          const std::function<bool()>& stop) const {
  if (!claim_) return Growth::Granted;
  return grow_claim(claim_, bytes, stop);
}

Admission::ClaimRef Admission::Ticket::ref() const {
  ClaimRef ref;
  ref.claim_ = claim_;
  ref.bound_ = claim_ != nullptr;
  return ref;
}

Admission::Growth Admission::ClaimRef::grow(std::size_t bytes,
                                            const std::function<bool()>& stop) const {
  // A ref of no claim grants, as a ticket without one does; a claim whose
  // ticket is gone has no work left to grow.
  if (!bound_) return Growth::Granted;
  std::shared_ptr<Ticket::Claim> claim = claim_.lock();
  if (!claim) return Growth::Stopped;
  return grow_claim(claim, bytes, stop);
}

Admission::Growth Admission::grow_claim(const std::shared_ptr<Ticket::Claim>& claim,
                                        std::size_t bytes, const std::function<bool()>& stop) {
  State& state = *claim->state;
  std::unique_lock lock(state.mutex);
  LaneState& s = state.lane(claim->lane);
  const std::size_t limit = state.lane_cap(claim->lane);
  auto take = [&] {
    s.in_flight += bytes;
    claim->bytes += bytes;
  };
  if (state.open) {
    take();
    return Growth::Granted;
  }
  // A claim let in alone because it was larger than the cap grows by
  // nothing either: its work learns at its first charge that it may not go
  // on, before it holds what it claimed.
  if (claim->bytes > limit || bytes > limit - claim->bytes) return Growth::TooLarge;
  if (bytes == 0) return Growth::Granted;
  ++state.growing;
  // New work of the main lane waits while this claim does; once it is done
  // waiting, the queue may go on.
  auto done = [&](Growth outcome) {
    if (outcome == Growth::Granted) take();
    if (--state.growing == 0) drain(claim->state, lock);
    return outcome;
  };
  for (;;) {
    if (s.in_flight <= limit && bytes <= limit - s.in_flight) return done(Growth::Granted);
    // Every claim in flight waits to grow: none of them will give back.
    if (state.growing >= state.main.running + state.small.running) return done(Growth::Busy);
    state.room.wait_for(lock, std::chrono::milliseconds(100));
    if (stop && stop()) return done(Growth::Stopped);
  }
}

std::size_t Admission::Ticket::bytes() const {
  if (!claim_) return 0;
  std::lock_guard lock(claim_->state->mutex);
  return claim_->bytes;
}

void Admission::set_cap(std::size_t cap) {
  std::unique_lock lock(state_->mutex);
  state_->cap = cap;
  state_->small_cap = small_lane_cap(cap);
  state_->room.notify_all();
  drain(state_, lock);
}

void Admission::open() {
  std::unique_lock lock(state_->mutex);
  state_->open = true;
  state_->room.notify_all();
  drain(state_, lock);
}

std::size_t Admission::cap() const {
  std::lock_guard lock(state_->mutex);
  return state_->cap;
}

std::size_t Admission::in_flight() const {
  std::lock_guard lock(state_->mutex);
  return state_->main.in_flight + state_->small.in_flight;
}

std::size_t Admission::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->main.queue.size() + state_->small.queue.size();
}

}  // namespace ostrel
