#include "personal/idle_watchdog.h"

#include <gtest/gtest.h>

#include "personal/instance.h"
#include "personal/tests/sandbox.h"
#include "transport/transport.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// A watchdog over a fresh state whose clock the test moves by hand.
struct Rig {
  StatePtr state = std::make_shared<AppState>();
  SteadyTime now = std::chrono::steady_clock::now();
  int exits = 0;
  IdleWatchdog watchdog{state, [this] {
                          WatchdogSettings s;
                          s.period = 1ms;
                          s.threshold = 120ms;
                          s.limit = 10;
                          s.clock = [this] { return now; };
                          s.exit = [this] { ++exits; };
                          return s;
                        }()};

  Rig() { stamp(); }
  void stamp() {
    std::lock_guard lock(state->last_request_mutex);
    state->last_request = now;
  }
  // Moves the clock one period of 60 ms and checks.
  bool tick() {
    now += 60ms;
    return watchdog.check();
  }
};

TEST(IdleWatchdogTest, EndsAfterExactlyTenIdleChecksInARow) {
  Rig rig;
  EXPECT_FALSE(rig.tick());  // 60 ms since the request: not idle yet
  EXPECT_EQ(rig.watchdog.idle_checks(), 0u);
  for (int i = 1; i <= 9; ++i) {
    EXPECT_FALSE(rig.tick()) << i;
    EXPECT_EQ(rig.watchdog.idle_checks(), static_cast<uint32_t>(i));
  }
  EXPECT_EQ(rig.exits, 0);
  EXPECT_TRUE(rig.tick());
  EXPECT_EQ(rig.exits, 1);
}

TEST(IdleWatchdogTest, UseResetsTheCount) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> busy;
    std::function<void(Rig&)> done;
  } cases[] = {
      {"request", [](Rig& r) { r.stamp(); }, [](Rig&) {}},
      {"open stream", [](Rig& r) { r.state->event_streams = 1; },
       [](Rig& r) { r.state->event_streams = 0; }},
      {"batch", [](Rig& r) { session_for(*r.state, std::string(32, 'b'))->batch_running = true; },
       [](Rig& r) { session_for(*r.state, std::string(32, 'b'))->batch_running = false; }},
  };
  for (const auto& c : cases) {
    Rig rig;
    for (int i = 0; i < 9; ++i) rig.tick();
    ASSERT_EQ(rig.watchdog.idle_checks(), 8u) << c.what;
    // However long it lasts, use keeps the count at 0.
    for (int i = 0; i < 50; ++i) {
      c.busy(rig);
      EXPECT_FALSE(rig.tick()) << c.what;
    }
    EXPECT_EQ(rig.watchdog.idle_checks(), 0u) << c.what;
    c.done(rig);
    int checks = 0;
    while (!rig.tick()) ++checks;
    // The count starts afresh: nine idle checks, the tenth ends it.
    EXPECT_EQ(rig.exits, 1) << c.what;
    EXPECT_EQ(checks, 9) << c.what;
  }
}

TEST(IdleWatchdogTest, RunsOnTheRuntimeAndRemovesOnlyItsOwnRecord) {
  testing::Sandbox box;
  HttpServer http(1);
  http.serve();
  auto state = std::make_shared<AppState>();
  state->key = std::string(32, 'a');
  std::atomic<int> exits{0};
  WatchdogSettings s;
  s.period = 2ms;
  s.threshold = 0ms;
  s.exit = [&] {
    // What the production exit does before ending the process.
    remove_instance_file_if_ours(state->key, box.env());
    ++exits;
  };
  auto watchdog = std::make_shared<IdleWatchdog>(state, s);
  write_instance_file(9999, state->key, box.env());
  http.run_every(watchdog->period(), [watchdog] { watchdog->check(); });
  for (int i = 0; i < 2000 && exits == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(exits.load(), 1);
  EXPECT_FALSE(std::filesystem::exists(box.data() / "browser-instance.json"));

  // A record that a later start wrote survives this run's exit.
  write_instance_file(9998, std::string(32, 'c'), box.env());
  int seen = exits;
  for (int i = 0; i < 2000 && exits == seen; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(std::filesystem::exists(box.data() / "browser-instance.json"));
  http.shutdown(10ms);
  http.wait();
}

}  // namespace
}  // namespace ostrel
