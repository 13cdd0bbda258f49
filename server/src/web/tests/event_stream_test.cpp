// The session event stream: its wire format on the real server, fan-out to
// every open stream of a session, the keep-alive, the lag rule, and the
// count of open streams as streams end in each way.
#include "web/event_stream.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "boot/tests/test_server.h"

namespace ostrel {
namespace {

using testing::Connection;
using testing::HttpReply;
using testing::TestServer;
using namespace std::chrono_literals;

const std::string kSid = "00112233445566778899aabbccddeeff";

bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

// Opens GET /api/events for kSid and reads its head.
std::unique_ptr<Connection> open_stream(TestServer& server, HeaderList extra = {}) {
  auto c = std::make_unique<Connection>(server.port());
  extra.emplace_back("Cookie", "ot_sid=" + kSid);
  EXPECT_TRUE(c->send_all(testing::build_request("GET", "/api/events", extra, "")));
  EXPECT_TRUE(c->read_until([](const std::string& b) { return contains(b, "\r\n\r\n"); }));
  return c;
}

TEST(EventStreamTest, WireFormatFanOutAndNoReplay) {
  TestServer server;
  AppState& state = *server.state();
  SessionPtr session = session_for(state, kSid);
  // Sent before any stream is open: lost.
  send_session_event(*session, "batch-item", {{"early", true}});

  auto a = open_stream(server);
  auto b = open_stream(server);
  EXPECT_TRUE(contains(a->buffer(), "HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(contains(a->buffer(), "Content-Type: text/event-stream\r\n"));
  EXPECT_TRUE(contains(a->buffer(), "Cache-Control: no-cache\r\n"));
  EXPECT_EQ(state.event_streams.load(), 2u);

  send_session_event(*session, "batch-item", {{"b", "张三"}, {"a", 1}});
  send_session_event(*session, "model-status", nullptr);
  const std::string expected =
      "event: batch-item\ndata: {\"a\":1,\"b\":\"张三\"}\n\nevent: model-status\ndata: null\n\n";
  for (Connection* c : {a.get(), b.get()}) {
    ASSERT_TRUE(
        c->read_until([](const std::string& buf) { return contains(buf, "data: null\n\n"); }));
    // Chunk framing aside, the events arrive whole and in order.
    std::string body;
    const std::string& raw = c->buffer();
    std::size_t at = raw.find("\r\n\r\n") + 4;
    while (at < raw.size()) {
      std::size_t eol = raw.find("\r\n", at);
      std::size_t size = std::stoul(raw.substr(at, eol - at), nullptr, 16);
      body += raw.substr(eol + 2, size);
      at = eol + 2 + size + 2;
    }
    EXPECT_EQ(body, expected);
    EXPECT_FALSE(contains(body, "early"));
  }
  // A HEAD gets the head alone and counts no stream.
  HttpReply head = server.request("HEAD", "/api/events", {{"Cookie", "ot_sid=" + kSid}});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(state.event_streams.load(), 2u);

  // A client that goes away is counted off at once.
  a.reset();
  EXPECT_TRUE(wait_for([&] { return state.event_streams.load() == 1; }));
  b.reset();
  EXPECT_TRUE(wait_for([&] { return state.event_streams.load() == 0; }));
}

TEST(EventStreamTest, KeepAliveDuringSilenceAndEndAfterTheSweep) {
  TestServer server;
  AppState& state = *server.state();
  state.event_keepalive = 150ms;
  auto c = open_stream(server);
  ASSERT_TRUE(
      c->read_until([](const std::string& b) { return contains(b, "\r\n3\r\n:\n\n\r\n"); }));
  c->drop_buffer(c->buffer().size());
  ASSERT_TRUE(c->read_until([](const std::string& b) { return contains(b, ":\n\n"); }));
  EXPECT_EQ(state.event_streams.load(), 1u);

  // The sweep drops the idle session: its channel closes and the stream ends.
  sweep_sessions_once(state, std::chrono::steady_clock::now() + 5h);
  EXPECT_TRUE(c->read_until([](const std::string& b) { return contains(b, "\r\n0\r\n\r\n"); }));
  EXPECT_TRUE(wait_for([&] { return state.event_streams.load() == 0; }));
}

// A writer and timers that the test steps by hand: the first timer a
// stream makes (the keep-alive's) is `armed`, the second (the progress
// hold's) `hold`.
struct ManualRuntime {
  std::vector<std::string> chunks;
  bool finished = false;
  bool refuse = false;
  std::deque<std::function<void()>> posted;
  std::function<void()> armed;
  std::chrono::milliseconds armed_for{};
  int arms = 0;
  std::function<void()> hold;
  std::chrono::milliseconds hold_for{};
  int timers = 0;

  struct Timer : RuntimeTimer {
    ManualRuntime* rt;
    bool is_hold;
    Timer(ManualRuntime* r, bool hold) : rt(r), is_hold(hold) {}
    void arm(std::chrono::milliseconds delay, std::function<void()> fn) override {
      if (is_hold) {
        rt->hold = std::move(fn);
        rt->hold_for = delay;
        return;
      }
      rt->armed = std::move(fn);
      rt->armed_for = delay;
      ++rt->arms;
    }
    void cancel() override { (is_hold ? rt->hold : rt->armed) = nullptr; }
    void post(std::function<void()> fn) override { rt->posted.push_back(std::move(fn)); }
  };
  struct Writer : StreamWriter {
    ManualRuntime* rt;
    explicit Writer(ManualRuntime* r) : rt(r) {}
    bool write(std::string chunk) override {
      if (rt->refuse || rt->finished) return false;
      rt->chunks.push_back(std::move(chunk));
      return true;
    }
    void finish() override { rt->finished = true; }
    std::shared_ptr<RuntimeTimer> make_timer() override {
      return std::make_shared<Timer>(rt, ++rt->timers > 1);
    }
  };

  void run_posted() {
    while (!posted.empty()) {
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }
  void fire() {
    auto fn = std::exchange(armed, nullptr);
    if (fn) fn();
  }
  void fire_hold() {
    auto fn = std::exchange(hold, nullptr);
    if (fn) fn();
  }
};

// The stream's clock, stepped by the test.
EventStream::Clock::time_point manual_now;
EventStream::Clock::time_point read_manual_clock() {
  return manual_now;
}

TEST(EventStreamTest, LagKeepAliveResetAndClose) {
  auto state = std::make_shared<AppState>();
  auto session = std::make_shared<Session>();
  ManualRuntime rt;
  manual_now = {};
  auto stream =
      std::make_shared<EventStream>(state, session->events.subscribe(), 15s, &read_manual_clock);
  EXPECT_EQ(state->event_streams.load(), 1u);
  stream->start(std::make_shared<ManualRuntime::Writer>(&rt));
  rt.run_posted();
  EXPECT_EQ(rt.arms, 1);

  // 300 events before the stream gets its turn: the oldest 44 are skipped
  // and the 256 still held go out in one write; the sender posted once.
  manual_now += 10s;
  for (int i = 0; i < 300; ++i) send_session_event(*session, "e", i);
  EXPECT_EQ(rt.posted.size(), 1u);
  EXPECT_TRUE(rt.chunks.empty());
  rt.run_posted();
  ASSERT_EQ(rt.chunks.size(), 1u);
  EXPECT_TRUE(rt.chunks[0].starts_with("event: e\ndata: 44\n\nevent: e\ndata: 45\n\n"));
  EXPECT_TRUE(rt.chunks[0].ends_with("event: e\ndata: 299\n\n"));
  EXPECT_EQ(rt.arms, 1);  // an event does not touch the timer

  // The event restarted the silence: when the timer armed at the start
  // fires, 5 s later, it is armed again for the 10 s left.
  manual_now += 5s;
  rt.fire();
  ASSERT_EQ(rt.chunks.size(), 1u);
  EXPECT_EQ(rt.arms, 2);
  EXPECT_EQ(rt.armed_for, 10s);
  manual_now += 10s;
  rt.fire();
  ASSERT_EQ(rt.chunks.size(), 2u);
  EXPECT_EQ(rt.chunks[1], ":\n\n");
  EXPECT_EQ(rt.arms, 3);  // and the keep-alive restarts it too
  EXPECT_EQ(rt.armed_for, 15s);

  // A write the client no longer takes ends the stream.
  rt.refuse = true;
  manual_now += 15s;
  rt.fire();
  EXPECT_TRUE(rt.finished);
  EXPECT_EQ(state->event_streams.load(), 0u);
  stream->close();
  rt.run_posted();
  EXPECT_EQ(state->event_streams.load(), 0u);
}

// "batch-item" may wait for the hold after a write; every other event
// goes out at once, after the progress held before it, and nothing is
// lost or reordered.
TEST(EventStreamTest, ProgressWaitsForTheHoldOtherEventsGoAtOnce) {
  auto state = std::make_shared<AppState>();
  auto session = std::make_shared<Session>();
  ManualRuntime rt;
  auto stream = std::make_shared<EventStream>(state, session->events.subscribe(), 15s);
  stream->start(std::make_shared<ManualRuntime::Writer>(&rt));
  rt.run_posted();
  ASSERT_TRUE(rt.chunks.empty());

  // The first progress event of a quiet stream goes at once and starts the hold.
  send_session_event(*session, "batch-item", 0);
  ASSERT_EQ(rt.posted.size(), 1u);
  rt.run_posted();
  ASSERT_EQ(rt.chunks.size(), 1u);
  EXPECT_EQ(rt.chunks[0], "event: batch-item\ndata: 0\n\n");
  ASSERT_TRUE(rt.hold);
  EXPECT_EQ(rt.hold_for, EventStream::kProgressHold);

  // Within the hold: no wake for progress; held ones go out when it ends,
  // and the hold starts again.
  send_session_event(*session, "batch-item", 1);
  send_session_event(*session, "batch-item", 2);
  EXPECT_TRUE(rt.posted.empty());
  rt.fire_hold();
  ASSERT_EQ(rt.chunks.size(), 2u);
  EXPECT_EQ(rt.chunks[1], "event: batch-item\ndata: 1\n\nevent: batch-item\ndata: 2\n\n");
  ASSERT_TRUE(rt.hold);

  // Another event wakes the stream at once, behind the progress held.
  send_session_event(*session, "batch-item", 3);
  send_session_event(*session, "batch-done", 4);
  ASSERT_EQ(rt.posted.size(), 1u);
  rt.run_posted();
  ASSERT_EQ(rt.chunks.size(), 3u);
  EXPECT_EQ(rt.chunks[2], "event: batch-item\ndata: 3\n\nevent: batch-done\ndata: 4\n\n");

  // A hold that ends with nothing waiting lets the next progress event go
  // at once again.
  rt.fire_hold();
  EXPECT_FALSE(rt.hold);
  EXPECT_EQ(rt.chunks.size(), 3u);
  send_session_event(*session, "batch-item", 5);
  ASSERT_EQ(rt.posted.size(), 1u);
  rt.run_posted();
  ASSERT_EQ(rt.chunks.size(), 4u);
  EXPECT_EQ(rt.chunks[3], "event: batch-item\ndata: 5\n\n");

  // Closing drops the hold.
  stream->close();
  rt.run_posted();
  EXPECT_TRUE(rt.finished);
  EXPECT_FALSE(rt.hold);
  EXPECT_EQ(state->event_streams.load(), 0u);
}

TEST(EventStreamTest, ClosedBeforeItStartsCountsOff) {
  auto state = std::make_shared<AppState>();
  auto session = std::make_shared<Session>();
  auto stream = std::make_shared<EventStream>(state, session->events.subscribe(), 15s);
  EXPECT_EQ(state->event_streams.load(), 1u);
  stream->close();
  EXPECT_EQ(state->event_streams.load(), 0u);
  ManualRuntime rt;
  stream->start(std::make_shared<ManualRuntime::Writer>(&rt));
  EXPECT_TRUE(rt.finished);
  stream.reset();
  EXPECT_EQ(state->event_streams.load(), 0u);
}

}  // namespace
}  // namespace ostrel
