/*
 * Tests the shared server state: session lookup and expiry, random hex identifiers, and UTC+8 date
 * strings. It also tests the event channel's bounded ring, which drops events when no one listens,
 * lets laggards skip ahead, and reports closure only after the last event is read.
 */
#include "main/state.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "main/events.h"

namespace ostrel {
namespace {

TEST(StateTest, ConcurrentFirstRequestsShareOneSession) {
  AppState state;
  std::vector<SessionPtr> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Eight threads ask for the same id at once. All must get one shared session, and the table
    // must end with one entry.
    threads.emplace_back(
        [&, i] { seen[i] = session_for(state, "0123456789abcdef0123456789abcdef"); });
  }
  for (auto& t : threads) t.join();
  for (auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(state.sessions.size(), 1u);
  std::lock_guard lock(seen[0]->mutex);
  EXPECT_TRUE(seen[0]->state.last_activity.has_value());
}

TEST(StateTest, SweepDropsSessionsIdleForFourHours) {
  using namespace std::chrono;
  // Moving now 30 hours ahead leaves room to subtract idle times of up to 24 hours from it.
  auto now = steady_clock::now() + hours(30);  // room to go back in time
  std::map<std::string, SessionPtr, std::less<>> table;
  auto add = [&](const std::string& id, std::optional<steady_clock::duration> idle, bool batch) {
    auto s = std::make_shared<Session>();
    if (idle) s->state.last_activity = now - *idle;
    s->batch_running = batch;
    table[id] = s;
  };
  // This session is 100 ms short of the four-hour limit, so it is kept; "stale", at exactly 14,400
  // s, is dropped.
  add("fresh", milliseconds(14'399'900), false);
  add("stale", seconds(14'400), false);
  // A session with a batch running is kept even after 24 idle hours.
  add("batch", hours(24), true);
  // A session that was never stamped is dropped.
  add("never", std::nullopt, false);
  expire_sessions(table, now);
  std::set<std::string> kept;
  for (auto& [id, s] : table) kept.insert(id);
  EXPECT_EQ(kept, (std::set<std::string>{"batch", "fresh"}));
}

TEST(StateTest, ReturningIdStartsAFreshSession) {
  AppState state;
  std::string id(32, 'a');
  auto first = session_for(state, id);
  first->logged_in = true;
  first->state.mapping.entries["[人名1]"] = "张三";
  // Five hours idle exceeds four, so the sweep removes the session. The same id then gets a new
  // session that is logged out and has an empty mapping.
  first->state.last_activity = std::chrono::steady_clock::now() - std::chrono::hours(5);
  {
    std::lock_guard lock(state.sessions_mutex);
    expire_sessions(state.sessions, std::chrono::steady_clock::now());
  }
  auto second = session_for(state, id);
  EXPECT_NE(first, second);
  EXPECT_FALSE(second->logged_in.load());
  EXPECT_TRUE(second->state.mapping.entries.empty());
}

TEST(StateTest, RandomIdsAreLowerHexAndDistinct) {
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    std::string id = random_hex();
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 100u);
  // Each byte gives two lowercase digits, including a zero byte: 0x00 0xff gives "00ff".
  EXPECT_EQ(hex_lower(std::string("\x00\xff", 2)), "00ff");
}

TEST(StateTest, DatesAreInUtcPlusEight) {
  // The +8 hour offset moves the date at 16:00 UTC. At -5 s it is still 07:59:55 on 1970-01-01 in
  // UTC+8. The last two cases cover a leap day and a century turn.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {1709568000, "2024-03-05"},  // 2024-03-04 16:00:00 UTC
      {1709567999, "2024-03-04"},  // 15:59:59 UTC
      {0, "1970-01-01"},          {-5, "1970-01-01"},
      {951753600, "2000-02-29"},   // 2000-02-28 16:00 UTC
      {4102416000, "2100-01-01"},  // 2099-12-31 16:00 UTC
  };
  for (const auto& [secs, ymd] : cases) EXPECT_EQ(ymd_from_unix_seconds(secs), ymd) << secs;
  EXPECT_EQ(today_ymd().size(), 10u);
}

TEST(EventChannelTest, EventsWithoutListenersAreLostAndLaggardsSkipAhead) {
  EventChannel channel(4);
  // With no receiver subscribed, send returns false and keeps nothing, so a later subscriber never
  // sees this event.
  EXPECT_FALSE(channel.send("lost", 1));
  auto receiver = channel.subscribe();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(channel.send("e", i));
  std::vector<int> got;
  while (auto ev = receiver->try_next()) got.push_back(ev->value.get<int>());
  // The ring holds 4 events, so of the six sends 0 and 1 were pushed out, and the receiver resumes
  // at the oldest one held.
  EXPECT_EQ(got, (std::vector<int>{2, 3, 4, 5}));
  EXPECT_FALSE(receiver->closed());
}

TEST(EventChannelTest, ReceiversLearnThatTheChannelClosed) {
  std::shared_ptr<EventReceiver> receiver;
  int wakes = 0;
  {
    EventChannel channel;
    receiver = channel.subscribe();
    receiver->set_wake([&] { ++wakes; });
    channel.send("model-status", nullptr);
  }
  // The send and the channel's destructor each call every live waker once.
  EXPECT_EQ(wakes, 2);               // one send, one close
  // Closed means the channel is gone and the receiver has read past its last event, so the unread
  // event holds it open.
  EXPECT_FALSE(receiver->closed());  // one event still waiting
  ASSERT_TRUE(receiver->try_next());
  EXPECT_TRUE(receiver->closed());
}

}  // namespace
}  // namespace ostrel
