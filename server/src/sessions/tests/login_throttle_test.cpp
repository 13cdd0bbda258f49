#include "sessions/login_throttle.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "boot/tests/test_server.h"

namespace ostrel {
namespace {

// Timers that fire only when the test says so.
struct ManualTimers {
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;

  DelayFn delay_fn() {
    return [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      pending.emplace_back(delay, std::move(fn));
    };
  }
  // Fires the oldest pending timer.
  void fire() {
    ASSERT_FALSE(pending.empty());
    auto fn = std::move(pending.front().second);
    pending.erase(pending.begin());
    fn();
  }
};

TEST(LoginThrottleTest, WrongAttemptsOfOneAddressWaitInTurnEachWithItsOwnDelay) {
  ManualTimers timers;
  auto throttle = LoginThrottle::create(timers.delay_fn(), std::chrono::milliseconds(800));
  std::vector<std::string> answered;
  auto wrong = [&](std::string address, std::string name) {
    EXPECT_TRUE(throttle->admit(address, false, [&answered, name] { answered.push_back(name); }));
  };
  wrong("10.0.0.1", "a1");
  wrong("10.0.0.1", "a2");
  wrong("10.0.0.1", "a3");
  wrong("10.0.0.2", "b1");               // another address is not held up
  ASSERT_EQ(timers.pending.size(), 2u);  // a1 and b1; a2, a3 wait without a timer
  EXPECT_EQ(timers.pending[0].first, std::chrono::milliseconds(800));
  // A right password passes at once while wrong ones wait.
  EXPECT_TRUE(throttle->admit("10.0.0.1", true, [&] { answered.push_back("right"); }));

  timers.fire();  // a1's delay ends; a2's starts only now
  EXPECT_EQ(answered, (std::vector<std::string>{"a1"}));
  ASSERT_EQ(timers.pending.size(), 2u);
  timers.fire();  // b1
  timers.fire();  // a2
  EXPECT_EQ(timers.pending.size(), 1u);
  timers.fire();  // a3
  EXPECT_EQ(answered, (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
  EXPECT_TRUE(timers.pending.empty());
  EXPECT_EQ(throttle->addresses(), 0u);  // nothing waits, nothing is kept
}

TEST(LoginThrottleTest, FullLineRefusesEveryAttemptUnjudgedUntilItMoves) {
  ManualTimers timers;
  auto throttle = LoginThrottle::create(timers.delay_fn(), std::chrono::milliseconds(800), 2);
  int answered = 0;
  auto count = [&] { ++answered; };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(throttle->admit("::1", false, count));  // 1 + 2 waiting
  // A quick refusal must not tell right from wrong, so both are refused.
  EXPECT_FALSE(throttle->admit("::1", false, count));
  EXPECT_FALSE(throttle->admit("::1", true, count));
  EXPECT_TRUE(throttle->admit("127.0.0.1", true, count));  // others are not affected
  timers.fire();
  EXPECT_TRUE(throttle->admit("::1", true, count));
  EXPECT_TRUE(throttle->admit("::1", false, count));
  EXPECT_FALSE(throttle->admit("::1", false, count));
  while (!timers.pending.empty()) timers.fire();
  EXPECT_EQ(answered, 4);  // the wrong ones admitted, each answered once
  EXPECT_EQ(throttle->addresses(), 0u);
}

TEST(LoginThrottleTest, AFailingTimerDoesNotStallTheAddress) {
  auto throttle = LoginThrottle::create(
      [](std::chrono::milliseconds, std::function<void()>) { throw std::bad_alloc(); },
      std::chrono::milliseconds(800));
  int answered = 0;
  EXPECT_TRUE(throttle->admit("10.0.0.1", false, [&] { ++answered; }));
  EXPECT_TRUE(throttle->admit("10.0.0.1", false, [&] { ++answered; }));
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(throttle->addresses(), 0u);
}

using testing::Connection;
using testing::HttpReply;
using testing::TestServer;

std::string issued_cookie(const HttpReply& reply) {
  auto line = reply.header("Set-Cookie");
  if (!line || !line->starts_with("ot_sid=")) return "";
  return line->substr(7, 32);
}

std::string login_request(const std::string& id, std::string_view password) {
  return testing::build_request(
      "POST", "/login",
      {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", "ot_sid=" + id}},
      "password=" + std::string(password));
}

TEST(LoginThrottleServerTest, WrongLoginsFromOneAddressAreAnsweredOneAfterAnother) {
  Config config;
  config.password = "pw";
  TestServer server(config);
  std::string id = issued_cookie(server.request("GET", "/login"));
  ASSERT_EQ(id.size(), 32u);

  constexpr int kWrong = 3;
  std::vector<std::unique_ptr<Connection>> wrong;
  auto sent = std::chrono::steady_clock::now();
  for (int i = 0; i < kWrong; ++i) {
    wrong.push_back(std::make_unique<Connection>(server.port()));
    ASSERT_TRUE(wrong.back()->send_all(login_request(id, "guess" + std::to_string(i))));
  }
  // The right password, sent behind the wrong ones, is not queued behind
  // them: it is answered before the last of them.
  Connection right(server.port());
  ASSERT_TRUE(right.send_all(login_request(id, "pw")));
  HttpReply ok = right.read_reply();
  auto right_at = std::chrono::steady_clock::now();
  EXPECT_EQ(ok.status, 303);
  EXPECT_EQ(ok.header("Location"), "/");

  std::vector<std::chrono::steady_clock::time_point> answered_at(kWrong);
  std::vector<std::future<HttpReply>> replies;
  for (int i = 0; i < kWrong; ++i) {
    replies.push_back(std::async(std::launch::async, [&, i] {
      HttpReply r = wrong[i]->read_reply();
      answered_at[i] = std::chrono::steady_clock::now();
      return r;
    }));
  }
  for (auto& f : replies) {
    HttpReply r = f.get();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find(R"(<p class="e">密码不对</p>)"), std::string::npos);
  }
  auto last = *std::max_element(answered_at.begin(), answered_at.end());
  EXPECT_LT(right_at, last);
  // Three attempts in turn take three delays; all at once would take one.
  EXPECT_GE(last - sent, std::chrono::milliseconds(1600));
}

}  // namespace
}  // namespace ostrel
