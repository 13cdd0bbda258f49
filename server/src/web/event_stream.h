// GET /api/events: the session's events as a server-sent-event stream.
// Each open stream counts in AppState::event_streams until it ends. A
// sender only wakes the stream, which then reads and writes on the
// runtime; a stream silent for the keep-alive interval sends ":\n\n".
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "sessions/events.h"
#include "sessions/state.h"
#include "transport/http.h"

namespace ostrel {

void open_event_stream(const StatePtr& state, RequestPtr request, Responder respond);

// Sends on the session's channel; dropped when no stream of it is open.
// Never fails and never waits.
void send_session_event(Session& session, std::string name, nlohmann::json value);

// "event: {name}\ndata: {compact JSON}\n\n".
std::string sse_event_text(std::string_view name, const nlohmann::json& value);
inline constexpr std::string_view kSseKeepAlive = ":\n\n";

// Counts one open stream in `event_streams` from construction until
// release() or destruction, whichever comes first.
class EventStreamCount {
 public:
  explicit EventStreamCount(StatePtr state);
  ~EventStreamCount() { release(); }
  EventStreamCount(const EventStreamCount&) = delete;
  EventStreamCount& operator=(const EventStreamCount&) = delete;
  void release();

 private:
  StatePtr state_;
  std::atomic<bool> counted_{true};
};

// One open stream. All its reading and writing runs through its runtime
// timer, one step at a time. The keep-alive timer is armed once a silence
// and not again for each event: when it fires after an event it is armed
// for the rest of the silence (a re-arm per event and stream cost more than
// the event's own write).
// Progress events ("batch-item") are passed on at most once per
// kProgressHold: the first of a quiet stream goes out at once, and those
// sent within the hold after a write go out together at its end. Any other
// event goes out at once with all before it. Each wake from a sender is a
// hand-over to a runtime thread, and with a batch running in every session
// these hand-overs took a fifth of the server's time.
class EventStream : public StreamSource, public std::enable_shared_from_this<EventStream> {
 public:
  using Clock = std::chrono::steady_clock;
  using ClockFn = Clock::time_point (*)();
  static constexpr std::chrono::milliseconds kProgressHold{10};

  EventStream(StatePtr state, std::shared_ptr<EventReceiver> receiver,
              std::chrono::milliseconds keepalive, ClockFn now = &Clock::now);

  void start(std::shared_ptr<StreamWriter> writer) override;
  void close() override;

 private:
  void wake(bool may_wait);
  // True when something was written.
  bool drain();
  // Passes on what waits; holds the next progress events if anything went.
  void flush_progress();
  void keep_alive();
  void arm_keepalive(std::chrono::milliseconds delay);
  bool write(std::string bytes);
  void end();

  EventStreamCount count_;
  std::chrono::milliseconds keepalive_;
  ClockFn now_;
  Clock::time_point last_write_{};  // on the timer's turn only
  std::mutex mutex_;                // guards the hand-over between start and close
  bool closed_ = false;
  std::shared_ptr<EventReceiver> receiver_;
  std::shared_ptr<StreamWriter> writer_;
  std::shared_ptr<RuntimeTimer> timer_;       // set once by start
  std::shared_ptr<RuntimeTimer> hold_timer_;  // set once by start
  std::atomic<bool> urgent_posted_{false};    // a drain is posted for an event that may not wait
  std::atomic<bool> progress_posted_{false};  // a drain is posted or the progress hold runs
  bool ended_ = false;                        // on the timer's turn only
};

}  // namespace ostrel
