/*
 * Tests the shared session table in AppState and the event channel sessions use. session_for hands
 * out one Session per id and stamps its activity, while expire_sessions and sweep_sessions_once
 * drop sessions idle four hours unless a batch runs in them. Ids from issue_session stay in a
 * separate fresh set for ten minutes, under a cap, and returning_session_for and move_session
 * decide when an id gets a lasting session. The EventChannel tests cover a bounded buffer that
 * drops the oldest events for slow receivers, rendering shared between receivers, and wake
 * callbacks that also fire when the channel closes.
 */
#include "sessions/state.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "sessions/events.h"

namespace ostrel {
namespace {

// Eight threads race on one unknown id; getting the same pointer and a one-entry table shows that
// look-up and creation happen as one step, never making two sessions for one id.
TEST(StateTest, ConcurrentFirstRequestsShareOneSession) {
  AppState state;
  std::vector<SessionPtr> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back(
        [&, i] { seen[i] = session_for(state, "0123456789abcdef0123456789abcdef"); });
  }
  for (auto& t : threads) t.join();
  for (auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(state.sessions.size(), 1u);
  std::lock_guard lock(seen[0]->mutex);
  // The lock is taken because last_activity lives in the session's guarded state; having a value
  // shows session_for counts the request as activity.
  EXPECT_TRUE(seen[0]->state.last_activity.has_value());
}

TEST(StateTest, SweepDropsSessionsIdleForFourHours) {
  using namespace std::chrono;
  auto now = steady_clock::now() + hours(30);  // room to go back in time
  std::map<std::string, SessionPtr, std::less<>> table;
  auto add = [&](const std::string& id, std::optional<steady_clock::duration> idle, bool batch) {
    auto s = std::make_shared<Session>();
    if (idle) s->state.last_activity = now - *idle;
    s->batch_running = batch;
    table[id] = s;
  };
  // 14'399'900 ms is 100 ms short of four hours (14'400'000 ms) and is kept, while exactly 14'400
  // s is dropped, so the limit is reached at four hours, not after it. A session with no
  // last_activity is dropped too, and a running batch keeps one idle for 24 hours.
  add("fresh", milliseconds(14'399'900), false);
  add("stale", seconds(14'400), false);
  add("batch", hours(24), true);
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
  // Five idle hours put the session past the four-hour limit, so the expiry below removes it.
  first->state.last_activity = std::chrono::steady_clock::now() - std::chrono::hours(5);
  {
    std::lock_guard lock(state.sessions_mutex);
    // expire_sessions works on the bare map, so the caller holds sessions_mutex as the table's
    // other users do.
    expire_sessions(state.sessions, std::chrono::steady_clock::now());
  }
  // The same id now yields a new Session that is not logged in and has an empty mapping: an
  // expired id brings back none of what it held.
  auto second = session_for(state, id);
  EXPECT_NE(first, second);
  EXPECT_FALSE(second->logged_in.load());
  EXPECT_TRUE(second->state.mapping.entries.empty());
}

// The ids the table holds, split by kind.
struct TableView {
  std::set<std::string> fresh;
  std::set<std::string> objects;  // ids with a Session object
};

// fresh_sessions and sessions are separate containers, and one id may be in both; both are read
// under sessions_mutex so the view is one consistent moment.
TableView view(AppState& state, const std::vector<std::string>& ids) {
  std::lock_guard lock(state.sessions_mutex);
  TableView v;
  for (const auto& id : ids) {
    if (state.fresh_sessions.contains(id)) v.fresh.insert(id);
    if (state.sessions.count(id)) v.objects.insert(id);
  }
  return v;
}

std::string id_of(char c) {
  return std::string(32, c);
}

TEST(FreshSessionTest, IssuedIdsCostNoSessionUntilAHandlerAsksAndExpireAfterTenMinutes) {
  using namespace std::chrono;
  AppState state;
  const std::string bare = id_of('a'), used = id_of('b'), batch = id_of('c');
  // before and after bracket all three issue times, so before + 10 min - 1 s falls short of every
  // ten-minute expiry and after + 10 min reaches every one, whatever the exact times.
  auto before = steady_clock::now();
  for (const auto& id : {bare, used, batch}) issue_session(state, id);
  auto after = steady_clock::now();
  auto in_use = session_for(state, used);  // a handler of the issuing request
  session_for(state, batch)->batch_running = true;
  const std::vector<std::string> ids = {bare, used, batch};
  EXPECT_EQ(view(state, ids).fresh, (std::set<std::string>{bare, used, batch}));
  EXPECT_EQ(view(state, ids).objects, (std::set<std::string>{used, batch}));

  sweep_sessions_once(state, before + minutes(10) - seconds(1));
  EXPECT_EQ(view(state, ids).fresh.size(), 3u);

  sweep_sessions_once(state, after + minutes(10));
  auto left = view(state, ids);
  EXPECT_TRUE(left.fresh.empty());
  // A batch keeps its session, which from now on lasts like any other.
  EXPECT_EQ(left.objects, std::set<std::string>{batch});
  // Five hours on, the batch session still stays, as batch_running exempts it from the four-hour
  // idle rule.
  sweep_sessions_once(state, after + hours(5));
  EXPECT_EQ(view(state, ids).objects, std::set<std::string>{batch});
  // The request still working with its session keeps it after the sweep.
  EXPECT_FALSE(in_use->logged_in.load());
}

TEST(FreshSessionTest, CapDropsTheOldestFreshSessionsOnly) {
  AppState state;
  // With a cap of 3, issuing a to e leaves only the newest three fresh (c, d, e). kept left the
  // fresh count by returning, so it is never dropped, and a's object goes when its fresh entry is
  // pushed out.
  state.fresh_limits.cap = 3;
  const std::string kept = id_of('0');
  issue_session(state, kept);
  returning_session_for(state, kept);  // came back: no longer counted
  std::vector<std::string> ids = {kept};
  for (char c : std::string("abcde")) {
    ids.push_back(id_of(c));
    issue_session(state, ids.back());
    if (c == 'a') session_for(state, ids.back());  // with a session object
  }
  auto v = view(state, ids);
  EXPECT_EQ(v.fresh, (std::set<std::string>{id_of('c'), id_of('d'), id_of('e')}));
  EXPECT_EQ(v.objects, std::set<std::string>{kept});  // 'a' went with its object
  EXPECT_EQ(state.fresh_sessions.size(), 3u);
}

TEST(FreshSessionTest, ReturningIdsLastFourHours) {
  using namespace std::chrono;
  AppState state;
  const std::string returned = id_of('a'), from_cookie = id_of('b');
  issue_session(state, returned);
  auto first = session_for(state, returned);
  first->state.mapping.entries["[人名1]"] = "张三";
  // A known id that comes back returns its existing session, and the id stops being fresh.
  auto back = returning_session_for(state, returned);
  EXPECT_EQ(back, first);  // the same session, with what it held
  // An id brought by a cookie that the table does not know (say, after a
  // restart, or made up) is fresh until it comes back once more.
  EXPECT_EQ(returning_session_for(state, from_cookie), nullptr);
  EXPECT_EQ(state.fresh_sessions.size(), 1u);
  // The second return of that id now makes a session, so the first call only recorded it as fresh.
  EXPECT_NE(returning_session_for(state, from_cookie), nullptr);
  auto now = steady_clock::now();
  const std::vector<std::string> ids = {returned, from_cookie};
  // Thirty minutes on, past the ten-minute fresh lifetime, the fresh entries are gone but both
  // session objects stay; past four hours and one second both objects expire as well.
  sweep_sessions_once(state, now + minutes(30));
  EXPECT_EQ(view(state, ids).objects, (std::set<std::string>{returned, from_cookie}));
  EXPECT_TRUE(view(state, ids).fresh.empty());
  sweep_sessions_once(state, now + hours(4) + seconds(1));
  EXPECT_TRUE(view(state, ids).objects.empty());
}

TEST(FreshSessionTest, MovedSessionLastsAndTheOldIdNamesNothing) {
  using namespace std::chrono;
  AppState state;
  const std::string planted = id_of('a'), moved = id_of('b'), unknown = id_of('c');
  issue_session(state, planted);
  auto original = session_for(state, planted);
  // move_session hands back the same object under the new id, and the sweep below shows the old id
  // holds nothing afterwards.
  auto session = move_session(state, planted, moved);
  EXPECT_EQ(session, original);
  auto made = move_session(state, unknown, id_of('d'));  // nothing to move: a new one
  EXPECT_NE(made, nullptr);
  sweep_sessions_once(state, steady_clock::now() + minutes(30));
  auto v = view(state, {planted, moved, unknown, id_of('d')});
  EXPECT_TRUE(v.fresh.empty());
  EXPECT_EQ(v.objects, (std::set<std::string>{moved, id_of('d')}));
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
  // Each byte becomes two lower-case digits, high nibble first, and a zero byte is kept rather
  // than ending the string.
  EXPECT_EQ(hex_lower(std::string("\x00\xff", 2)), "00ff");
}

TEST(StateTest, DatesAreInUtcPlusEight) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {1709568000, "2024-03-05"},  // 2024-03-04 16:00:00 UTC
      {1709567999, "2024-03-04"},  // 15:59:59 UTC
      {0, "1970-01-01"},          {-5, "1970-01-01"},
      {951753600, "2000-02-29"},   // 2000-02-28 16:00 UTC
      {4102416000, "2100-01-01"},  // 2099-12-31 16:00 UTC
  };
  for (const auto& [secs, ymd] : cases) EXPECT_EQ(ymd_from_unix_seconds(secs), ymd) << secs;
  // Ten characters is the YYYY-MM-DD form the cases above use.
  EXPECT_EQ(today_ymd().size(), 10u);
}

TEST(EventChannelTest, EventsWithoutListenersAreLostAndLaggardsSkipAhead) {
  // The channel holds four events. A send with no subscriber returns false and is not kept, and of
  // six sends the receiver sees only the newest four, 2 to 5.
  EventChannel channel(4);
  EXPECT_FALSE(channel.send("lost", 1));
  auto receiver = channel.subscribe();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(channel.send("e", i));
  std::vector<int> got;
  while (auto ev = receiver->try_next()) got.push_back(ev->value.get<int>());
  EXPECT_EQ(got, (std::vector<int>{2, 3, 4, 5}));
  EXPECT_FALSE(receiver->closed());
}

// A global counter, reset at the start of the test that reads it, so it counts renders across all
// receivers.
int renders = 0;
std::string render_value(const SessionEvent& event) {
  ++renders;
  return event.value.dump() + ";";
}

// Every receiver takes what waits for it in one go, laggards skipping
// ahead as with try_next, and each event is rendered once for all of them.
TEST(EventChannelTest, RenderedOnceForAllReceivers) {
  renders = 0;
  EventChannel channel(4);
  auto early = channel.subscribe();
  for (int i = 0; i < 2; ++i) channel.send("e", i);
  auto late = channel.subscribe();
  for (int i = 2; i < 7; ++i) channel.send("e", i);
  std::string got;
  // Seven sends into four slots leave events 3 to 6 for both receivers, though early subscribed
  // before events 0 and 1. Four renders in total means late reused what early's take rendered.
  EXPECT_EQ(early->take_rendered(got, &render_value), 4u);
  EXPECT_EQ(got, "3;4;5;6;");
  got.clear();
  EXPECT_EQ(late->take_rendered(got, &render_value), 4u);
  EXPECT_EQ(got, "3;4;5;6;");
  EXPECT_EQ(renders, 4);
  got.clear();
  EXPECT_EQ(early->take_rendered(got, &render_value), 0u);
  channel.send("e", 7);
  // Only event 7 is rendered for late, making five renders, yet early can still take 7 with
  // try_next: one receiver's take does not use up another's events.
  EXPECT_EQ(late->take_rendered(got, &render_value), 1u);
  ASSERT_TRUE(early->try_next());
  EXPECT_EQ(got, "7;");
  EXPECT_EQ(renders, 5);
}

TEST(EventChannelTest, WakesCarryWhetherTheEventMayWait) {
  std::vector<bool> wakes;
  std::shared_ptr<EventReceiver> receiver;
  {
    EventChannel channel;
    receiver = channel.subscribe();
    receiver->set_wake([&](bool may_wait) { wakes.push_back(may_wait); });
    EXPECT_FALSE(receiver->has_waiting());
    // The third argument marks an event that may wait. The wakes are true for it, false for
    // batch-done and false again when the channel closes as it leaves scope.
    channel.send("batch-item", 1, true);
    channel.send("batch-done", 2);
    EXPECT_TRUE(receiver->has_waiting());
    std::string got;
    EXPECT_EQ(receiver->take_rendered(got, &render_value), 2u);
    EXPECT_FALSE(receiver->has_waiting());
  }
  EXPECT_EQ(wakes, (std::vector<bool>{true, false, false}));  // the close may not wait
}

TEST(EventChannelTest, ReceiversLearnThatTheChannelClosed) {
  std::shared_ptr<EventReceiver> receiver;
  int wakes = 0;
  {
    EventChannel channel;
    receiver = channel.subscribe();
    receiver->set_wake([&](bool) { ++wakes; });
    channel.send("model-status", nullptr);
  }
  EXPECT_EQ(wakes, 2);               // one send, one close
  // closed() stays false while an event is still waiting and turns true only once the receiver has
  // taken the last one.
  EXPECT_FALSE(receiver->closed());  // one event still waiting
  ASSERT_TRUE(receiver->try_next());
  EXPECT_TRUE(receiver->closed());
}

}  // namespace
}  // namespace ostrel
