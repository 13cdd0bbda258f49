#include "pool/admission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pool/blocking_pool.h"

namespace ostrel {
namespace {

// Claims named by letters; a started claim keeps its ticket until the
// script releases it.
class Script {
 public:
  explicit Script(std::size_t cap) : admission_(cap) {}

  void enqueue(const std::string& name, std::size_t bytes) {
    admission_.enqueue(bytes, [this, name](Admission::Ticket ticket) {
      started_ += name;
      tickets_[name] = std::move(ticket);
    });
  }
  // The ticket goes after the map is done with it: its release may start
  // another claim, which adds to the map.
  void release(const std::string& name) {
    auto it = tickets_.find(name);
    Admission::Ticket ticket = std::move(it->second);
    tickets_.erase(it);
  }

  Admission& admission() { return admission_; }
  const std::string& started() const { return started_; }

 private:
  Admission admission_;
  std::string started_;
  std::map<std::string, Admission::Ticket> tickets_;
};

struct Step {
  char action;  // 'e' enqueue, 'r' release, 'c' new cap
  std::string name;
  std::size_t bytes;
  std::string started_after;  // every claim started so far, in order
  std::size_t in_flight_after;
};

struct Scenario {
  const char* what;
  std::size_t cap;
  std::vector<Step> steps;
};

TEST(AdmissionTest, ClaimsStartInArrivalOrderWithinTheCap) {
  const Scenario scenarios[] = {
      {"side by side while they fit",
       100,
       {{'e', "a", 40, "a", 40},
        {'e', "b", 60, "ab", 100},
        {'e', "c", 1, "ab", 100},
        {'r', "a", 0, "abc", 61},
        {'r', "b", 0, "abc", 1},
        {'r', "c", 0, "abc", 0}}},
      {"a small claim waits behind a large one that came first",
       100,
       {{'e', "a", 60, "a", 60},
        {'e', "b", 50, "a", 60},
        {'e', "c", 10, "a", 60},
        {'r', "a", 0, "abc", 60}}},
      {"a claim over the cap waits until it is alone, and runs alone",
       100,
       {{'e', "a", 10, "a", 10},
        {'e', "b", 250, "a", 10},
        {'e', "c", 5, "a", 10},
        {'r', "a", 0, "ab", 250},
        {'r', "b", 0, "abc", 5}}},
      {"a claim over the cap starts at once when nothing runs",
       100,
       {{'e', "a", 250, "a", 250}, {'e', "b", 0, "a", 250}, {'r', "a", 0, "ab", 0}}},
      {"a larger cap lets the waiting claims in",
       100,
       {{'e', "a", 80, "a", 80},
        {'e', "b", 80, "a", 80},
        {'e', "c", 30, "a", 80},
        {'c', "", 170, "ab", 160},
        {'c', "", 300, "abc", 190}}},
      {"releases in any order free their own bytes",
       100,
       {{'e', "a", 30, "a", 30},
        {'e', "b", 30, "ab", 60},
        {'e', "c", 30, "abc", 90},
        {'e', "d", 40, "abc", 90},
        {'r', "b", 0, "abcd", 100},
        {'r', "d", 0, "abcd", 60}}},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.what);
    Script script(sc.cap);
    for (std::size_t i = 0; i < sc.steps.size(); ++i) {
      const Step& step = sc.steps[i];
      if (step.action == 'e') script.enqueue(step.name, step.bytes);
      if (step.action == 'r') script.release(step.name);
      if (step.action == 'c') script.admission().set_cap(step.bytes);
      EXPECT_EQ(script.started(), step.started_after) << "after step " << i;
      EXPECT_EQ(script.admission().in_flight(), step.in_flight_after) << "after step " << i;
    }
  }
}

// A ticket moves from owner to owner; the claim goes with its last owner,
// and a ref to it neither keeps it nor grows it once it has gone.
TEST(AdmissionTest, TheOwnerOfATicketGivesTheBytesBack) {
  Script script(100);
  Admission::Ticket first;
  Admission& admission = script.admission();
  admission.enqueue(70, [&](Admission::Ticket t) { first = std::move(t); });
  const Admission::ClaimRef ref = first.ref();
  script.enqueue("b", 70);
  EXPECT_EQ(script.started(), "");
  Admission::Ticket second = std::move(first);
  first = Admission::Ticket{};  // moved from: holds nothing
  EXPECT_EQ(script.started(), "");
  EXPECT_EQ(ref.grow(10), Admission::Growth::Granted);
  EXPECT_EQ(second.bytes(), 80u);
  second = Admission::Ticket{};
  EXPECT_EQ(script.started(), "b");
  EXPECT_EQ(admission.in_flight(), 70u);
  EXPECT_EQ(ref.grow(10), Admission::Growth::Stopped);
  EXPECT_EQ(admission.in_flight(), 70u);
  EXPECT_EQ(Admission::ClaimRef{}.grow(10), Admission::Growth::Granted);
}

TEST(AdmissionTest, AStartThatThrowsGivesItsBytesBack) {
  Script script(100);
  script.admission().enqueue(90, [](Admission::Ticket) { throw std::runtime_error("no"); });
  EXPECT_EQ(script.admission().in_flight(), 0u);
  script.enqueue("a", 60);
  script.enqueue("b", 60);
  script.admission().enqueue(10, [](Admission::Ticket) { throw std::runtime_error("no"); });
  script.enqueue("c", 30);
  // b waits for a; the throwing claim and c wait behind b.
  EXPECT_EQ(script.started(), "a");
  script.release("a");
  EXPECT_EQ(script.started(), "abc");
  EXPECT_EQ(script.admission().in_flight(), 90u);
}

// Waits up to ten seconds for `done`.
bool eventually(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(AdmissionTest, PoolTasksGiveTheirBytesBackHoweverTheyEnd) {
  BlockingPool pool(8);
  pool.set_admission_cap(100);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<int> ran{0};
  std::atomic<int> failed{0};

  // Holds 60 until the gate opens, then throws.
  pool.submit_admitted(
      60,
      [open] {
        open.wait();
        throw std::runtime_error("engine broke");
      },
      [&](bool cancelled, std::string message) {
        EXPECT_FALSE(cancelled);
        EXPECT_EQ(message, "engine broke");
        ++failed;
      },
      false);
  // Waits for room, then runs.
  pool.submit_admitted(
      80, [&] { ++ran; }, nullptr, true);
  EXPECT_TRUE(eventually([&] { return pool.admission().in_flight() == 60; }));
  EXPECT_EQ(pool.admission().waiting(), 1u);
  EXPECT_EQ(ran.load(), 0);

  gate.set_value();
  EXPECT_TRUE(eventually([&] { return ran.load() == 1 && failed.load() == 1; }));
  EXPECT_TRUE(eventually([&] { return pool.admission().in_flight() == 0; }));
}

TEST(AdmissionTest, ShutdownCancelsWaitingWorkAndFreesEverything) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<int> cancelled{0};
  auto on_failure = [&](bool c, std::string) {
    if (c) ++cancelled;
  };
  std::promise<void> running;
  auto pool = std::make_unique<BlockingPool>(1);
  pool->set_admission_cap(100);
  pool->submit_admitted(
      50,
      [open, &running] {
        running.set_value();
        open.wait();
      },
      on_failure, false);
  running.get_future().wait();
  pool->submit_admitted(
      40, [] {}, on_failure, false);  // queued in the pool behind it
  pool->submit_admitted(
      500, [] {}, on_failure, false);  // waits in the admission
  EXPECT_TRUE(eventually([&] { return pool->admission().waiting() == 1; }));
  std::thread stopper([&] { pool->shutdown(); });
  // The running task keeps its bytes until it ends; the rest are refused.
  EXPECT_TRUE(eventually([&] { return cancelled.load() == 2; }));
  gate.set_value();
  stopper.join();
  EXPECT_EQ(pool->admission().in_flight(), 0u);
  EXPECT_EQ(pool->admission().waiting(), 0u);
  // After the shutdown new work is refused at once, whatever its size.
  pool->submit_admitted(
      1000, [] {}, on_failure, false);
  EXPECT_EQ(cancelled.load(), 3);
}

TEST(AdmissionTest, ConcurrentClaimsNeverGoOverTheCap) {
  constexpr std::size_t kCap = 1000;
  BlockingPool pool(64);
  pool.set_admission_cap(kCap);
  std::atomic<std::size_t> running_bytes{0};
  std::atomic<int> over{0};
  std::atomic<int> done{0};
  constexpr int kPerThread = 60;
  constexpr int kThreads = 4;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      for (int i = 0; i < kPerThread; ++i) {
        // Now and then a claim larger than the whole cap.
        const std::size_t bytes = rng() % 17 == 0 ? kCap + 500 : 1 + rng() % 400;
        pool.submit_admitted(
            bytes,
            [&, bytes] {
              const std::size_t now = running_bytes.fetch_add(bytes) + bytes;
              if (now > kCap && now != bytes) ++over;
              std::this_thread::sleep_for(std::chrono::microseconds(200));
              running_bytes.fetch_sub(bytes);
              ++done;
            },
            nullptr, false);
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_TRUE(eventually([&] { return done.load() == kThreads * kPerThread; }));
  EXPECT_EQ(over.load(), 0);
  EXPECT_TRUE(eventually([&] { return pool.admission().in_flight() == 0; }));
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST(AdmissionLanes, SmallTextClaimsNeverWaitBehindTheMainLane) {
  Admission admission(1000);  // reserve: 250
  std::vector<Admission::Ticket> held;
  std::string started;
  auto claim = [&](const std::string& name, std::size_t bytes, Admission::Lane lane) {
    admission.enqueue(
        bytes,
        [&, name](Admission::Ticket t) {
          started += name;
          held.push_back(std::move(t));
        },
        lane);
  };
  claim("a", 900, Admission::Lane::Main);
  claim("b", 900, Admission::Lane::Main);  // waits for a
  claim("s", 100, Admission::Lane::Small);
  claim("t", 100, Admission::Lane::Small);
  claim("u", 100, Admission::Lane::Small);  // past the reserve: waits for s or t
  EXPECT_EQ(started, "ast");
  EXPECT_EQ(admission.waiting(), 2u);
  // The ticket goes after the vector is done with it: its release starts
  // another claim, which adds to the vector.
  auto drop = [&](std::size_t i) {
    Admission::Ticket t = std::move(held[i]);
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
  };
  drop(1);  // s
  EXPECT_EQ(started, "astu");
  drop(0);  // a
  EXPECT_EQ(started, "astub");
}

TEST(AdmissionLanes, AbandonedWaitersLeaveTheQueueWithoutAClaim) {
  Admission admission(100);
  Admission::Ticket first;
  admission.enqueue(100, [&](Admission::Ticket t) { first = std::move(t); });
  std::atomic<bool> gone{false};
  std::string started;
  std::size_t abandoned_bytes = 99;
  admission.enqueue(
      80,
      [&](Admission::Ticket t) {
        started += "x";
        abandoned_bytes = t.bytes();
      },
      Admission::Lane::Main, [&] { return gone.load(); });
  admission.enqueue(10, [&](Admission::Ticket) { started += "y"; });
  EXPECT_EQ(started, "");
  gone = true;
  first = Admission::Ticket{};
  // x answers with nothing claimed; y, behind it, goes on.
  EXPECT_EQ(started, "xy");
  EXPECT_EQ(abandoned_bytes, 0u);
  EXPECT_EQ(admission.in_flight(), 0u);
}

// A claim larger than the cap is let in alone so that its work can answer,
// but it may not hold anything: even asking for nothing is refused, which
// its work does before it starts.
TEST(AdmissionGrowth, AClaimLargerThanTheCapGrowsByNothing) {
  Admission admission(100);
  Admission::Ticket big;
  admission.enqueue(150, [&](Admission::Ticket t) { big = std::move(t); });
  EXPECT_EQ(big.bytes(), 150u);
  EXPECT_EQ(big.grow(0), Admission::Growth::TooLarge);
  EXPECT_EQ(big.ref().grow(0), Admission::Growth::TooLarge);
  EXPECT_EQ(admission.in_flight(), 150u);
  big = Admission::Ticket{};
  Admission::Ticket small;
  admission.enqueue(100, [&](Admission::Ticket t) { small = std::move(t); });
  EXPECT_EQ(small.grow(0), Admission::Growth::Granted);
  EXPECT_EQ(small.bytes(), 100u);
}

TEST(AdmissionGrowth, AClaimGrowsWithinTheCapAndNeverPastIt) {
  Admission admission(100);
  Admission::Ticket ticket;
  admission.enqueue(10, [&](Admission::Ticket t) { ticket = std::move(t); });
  EXPECT_EQ(ticket.grow(50), Admission::Growth::Granted);
  EXPECT_EQ(ticket.bytes(), 60u);
  EXPECT_EQ(admission.in_flight(), 60u);
  // Even alone it may not pass the cap.
  EXPECT_EQ(ticket.grow(41), Admission::Growth::TooLarge);
  EXPECT_EQ(admission.in_flight(), 60u);
  // Growing room that another claim holds waits for it to be given back.
  Admission::Ticket other;
  admission.enqueue(40, [&](Admission::Ticket t) { other = std::move(t); });
  auto grown = std::async(std::launch::async, [&] { return ticket.grow(30); });
  EXPECT_EQ(grown.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  other = Admission::Ticket{};
  ASSERT_EQ(grown.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(grown.get(), Admission::Growth::Granted);
  EXPECT_EQ(admission.in_flight(), 90u);
  ticket = Admission::Ticket{};
  EXPECT_EQ(admission.in_flight(), 0u);
}

TEST(AdmissionGrowth, ClaimsThatAllWaitToGrowDoNotWaitForEachOther) {
  Admission admission(100);
  Admission::Ticket a, b;
  admission.enqueue(50, [&](Admission::Ticket t) { a = std::move(t); });
  admission.enqueue(50, [&](Admission::Ticket t) { b = std::move(t); });
  auto first = std::async(std::launch::async, [&] { return a.grow(20); });
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // The second would wait for the first, which waits for it: it is refused,
  // and the first goes on once the second's work gives up.
  EXPECT_EQ(b.grow(20), Admission::Growth::Busy);
  b = Admission::Ticket{};
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(first.get(), Admission::Growth::Granted);
  // A stop test ends a wait.
  Admission::Ticket c;
  admission.enqueue(30, [&](Admission::Ticket t) { c = std::move(t); });
  std::atomic<bool> stop{false};
  auto stopped =
      std::async(std::launch::async, [&] { return c.grow(20, [&] { return stop.load(); }); });
  stop = true;
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(stopped.get(), Admission::Growth::Stopped);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// A body's claim, taken before the body was read, is what the work on it
// then claims: the work never waits for room its body already holds, and
// the claim moves to the work's lane and size.
TEST(AdmissionHeld, TheWorkTakesItsBodysClaimOver) {
  Admission admission(100);  // reserve: 25
  std::vector<Admission::Ticket> held;
  std::string started;
  auto claim = [&](const std::string& name, std::size_t bytes, Admission::Lane lane,
                   Admission::Ticket body = {}) {
    admission.enqueue(
        bytes,
        [&, name](Admission::Ticket t) {
          started += name;
          held.push_back(std::move(t));
        },
        lane, nullptr, std::move(body));
  };
  claim("a", 60, Admission::Lane::Main);  // a body
  claim("b", 50, Admission::Lane::Main);  // another body: waits for the room a holds
  ASSERT_EQ(started, "a");
  // The ticket goes into the claim before the vector grows.
  auto take = [&](std::size_t i) { return std::move(held[i]); };

  // a's work is smaller than its body's claim: it starts at once, ahead of
  // b, and the room it gives back lets b in.
  claim("A", 40, Admission::Lane::Main, take(0));
  EXPECT_EQ(started, "aAb");
  EXPECT_EQ(admission.in_flight(), 90u);
  EXPECT_EQ(held[0].bytes(), 0u);  // moved into A's
  EXPECT_EQ(held[1].bytes(), 40u);

  // b's work needs 60: only the 10 beyond b's 50 must fit.
  claim("B", 60, Admission::Lane::Main, take(2));
  EXPECT_EQ(started, "aAbB");
  EXPECT_EQ(admission.in_flight(), 100u);

  // A claim over the cap, held alone, grows alone: its own bytes do not
  // count as another claim beside it.
  held.clear();
  EXPECT_EQ(admission.in_flight(), 0u);
  claim("c", 150, Admission::Lane::Main);
  claim("C", 300, Admission::Lane::Main, take(held.size() - 1));
  EXPECT_EQ(started, "aAbBcC");
  EXPECT_EQ(admission.in_flight(), 300u);

  // A claim moves between lanes with its bytes.
  held.clear();
  claim("s", 20, Admission::Lane::Small);
  claim("S", 30, Admission::Lane::Main, take(held.size() - 1));
  EXPECT_EQ(started, "aAbBcCsS");
  EXPECT_EQ(admission.in_flight(), 30u);
  claim("t", 25, Admission::Lane::Small);  // the reserve is whole again
  EXPECT_EQ(started, "aAbBcCsSt");
  held.clear();
  EXPECT_EQ(admission.in_flight(), 0u);
}

// A waiting claim given up leaves the queue at once, its held claim with
// it, and what waited behind it goes on.
TEST(AdmissionHeld, AGivenUpWaiterLeavesAtOnce) {
  Admission admission(100);
  std::vector<Admission::Ticket> held;
  std::string started;
  std::atomic<bool> gone{false};
  admission.enqueue(90, [&](Admission::Ticket t) { held.push_back(std::move(t)); });
  admission.enqueue(
      20, [&](Admission::Ticket t) { started += t.bytes() == 0 ? "x" : "X"; },
      Admission::Lane::Main, [&] { return gone.load(); });
  admission.enqueue(10, [&](Admission::Ticket t) {
    started += "y";
    held.push_back(std::move(t));
  });
  EXPECT_EQ(started, "");
  gone = true;
  admission.drop_abandoned();
  EXPECT_EQ(started, "xy");
  EXPECT_EQ(admission.in_flight(), 100u);
}

}  // namespace
}  // namespace ostrel
