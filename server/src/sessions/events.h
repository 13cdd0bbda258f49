// The event channel of one session: a broadcast of (name, JSON value) pairs
// with room for a fixed number of events. A receiver that falls further
// behind skips the lost events and goes on with the oldest one still held;
// an event sent while nobody listens is lost.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct SessionEvent {
  std::string name;
  nlohmann::json value;
};

class EventChannel;

// Turns an event into the bytes a stream writes.
using EventRenderer = std::string (*)(const SessionEvent&);

class EventReceiver {
 public:
  // The next event, or none when nothing is waiting.
  std::optional<SessionEvent> try_next();
  // Appends every waiting event, rendered, to `out` and moves past them:
  // one lock for the lot. An event is rendered once, by the first receiver
  // that takes it with `render`, and the receivers after it copy the bytes
  // (all the streams of a session use the one renderer).
  std::size_t take_rendered(std::string& out, EventRenderer render);
  // True once the channel is gone and every held event was taken.
  bool closed() const;
  // True while an event sent is not yet taken.
  bool has_waiting() const;
  // Called (from the sender's thread) after each send, with the send's
  // `may_wait`, and at close (false).
  void set_wake(std::function<void(bool may_wait)> wake);

 private:
  friend class EventChannel;
  std::shared_ptr<struct EventCore> core_;
  uint64_t cursor_ = 0;
  std::shared_ptr<std::function<void(bool)>> wake_;
};

struct HeldEvent {
  uint64_t seq = 0;
  SessionEvent event;
  std::string rendered;  // empty until a receiver renders it
};

struct EventCore {
  std::mutex mutex;
  std::deque<HeldEvent> ring;
  uint64_t next_seq = 0;
  bool closed = false;
  std::vector<std::weak_ptr<std::function<void(bool)>>> wakers;
  std::size_t receivers = 0;
};

class EventChannel {
 public:
  explicit EventChannel(std::size_t capacity = 256);
  ~EventChannel();
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  // False when no receiver was open (the event is then dropped).
  // `may_wait`: a progress report that a receiver may hold back a moment,
  // to pass it on together with the ones after it; any other event goes
  // out at once, with everything held before it.
  bool send(std::string name, nlohmann::json value, bool may_wait = false);
  std::shared_ptr<EventReceiver> subscribe();

 private:
  std::size_t capacity_;
  std::shared_ptr<EventCore> core_ = std::make_shared<EventCore>();
};

}  // namespace ostrel
