#include "main/admission.h"

#include <utility>

namespace ostrel {

struct Admission::Ticket::Claim {
  StatePtr state;
  std::size_t bytes;

  Claim(StatePtr s, std::size_t b) : state(std::move(s)), bytes(b) {}
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim() { Admission::release(state, bytes); }
};

bool Admission::State::fits(std::size_t bytes) const {
  // Alone, anything fits: a body larger than the whole cap still gets its
  // turn, just never beside another one.
  return open || running == 0 || (in_flight <= cap && bytes <= cap - in_flight);
}

Admission::Admission(std::size_t cap) : state_(std::make_shared<State>()) {
  state_->cap = cap;
}

Admission::Ticket Admission::admit(const StatePtr& state, std::size_t bytes) {
  state->in_flight += bytes;
  ++state->running;
  Ticket ticket;
  try {
    ticket.claim_ = std::make_shared<Ticket::Claim>(state, bytes);
  } catch (...) {
    state->in_flight -= bytes;
    --state->running;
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

void Admission::enqueue(std::size_t bytes, Start start) {
  std::unique_lock lock(state_->mutex);
  if (!state_->queue.empty() || !state_->fits(bytes)) {
    state_->queue.push_back(Waiter{bytes, std::move(start)});
    return;
  }
  Ticket ticket = admit(state_, bytes);
  lock.unlock();
  run_start(start, std::move(ticket));
}

void Admission::drain(const StatePtr& state, std::unique_lock<std::mutex>& lock) {
  // A start may end its work at once and give its bytes back from inside
  // this loop, or another thread may give some back meanwhile; either way
  // the loop that is already running sees them, so there is never more
  // than one and it never recurses.
  if (state->draining) return;
  state->draining = true;
  while (!state->queue.empty() && state->fits(state->queue.front().bytes)) {
    Waiter next = std::move(state->queue.front());
    state->queue.pop_front();
    Ticket ticket;
    try {
      ticket = admit(state, next.bytes);
    } catch (...) {
      // Out of memory for the claim itself: put it back for the next turn.
      state->queue.push_front(std::move(next));
      break;
    }
    lock.unlock();
    run_start(next.start, std::move(ticket));
    next = Waiter{};
    lock.lock();
  }
  state->draining = false;
}

void Admission::release(const StatePtr& state, std::size_t bytes) {
  std::unique_lock lock(state->mutex);
  state->in_flight -= bytes;
  --state->running;
  drain(state, lock);
}

void Admission::set_cap(std::size_t cap) {
  std::unique_lock lock(state_->mutex);
  state_->cap = cap;
  drain(state_, lock);
}

void Admission::open() {
  std::unique_lock lock(state_->mutex);
  state_->open = true;
  drain(state_, lock);
}

std::size_t Admission::cap() const {
  std::lock_guard lock(state_->mutex);
  return state_->cap;
}

std::size_t Admission::in_flight() const {
  std::lock_guard lock(state_->mutex);
  return state_->in_flight;
}

std::size_t Admission::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

}  // namespace ostrel
