/*
 * Tests byte-based admission in two ways. The first drives an Admission directly through a
 * letter-named script and checks, after every step, which claims have started and how many bytes
 * are in flight. The second submits work to a BlockingPool and checks that bytes come back whether
 * a task returns, throws or is cancelled at shutdown. It also checks that concurrent senders never
 * hold more than the cap, except for a lone claim that is larger than the cap.
 */
#include "main/admission.h"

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

#include "main/blocking_pool.h"

namespace ostrel {
namespace {

// Claims named by letters; a started claim keeps its ticket until the
// script releases it.
class Script {
 public:
  explicit Script(std::size_t cap) : admission_(cap) {}

  void enqueue(const std::string& name, std::size_t bytes) {
    // The start callback records the name in start order and keeps the ticket. The bytes stay
    // claimed until release drops that ticket.
    admission_.enqueue(bytes, [this, name](Admission::Ticket ticket) {
      started_ += name;
      tickets_[name] = std::move(ticket);
    });
  }
  // The ticket goes after the map is done with it: its release may start
  // another claim, which adds to the map.
  void release(const std::string& name) {
    auto it = tickets_.find(name);
    // The ticket is moved out and the entry erased before the local ticket dies at the end of the
    // scope. Dropping it there may start a waiting claim whose callback inserts into tickets_.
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
  // Cumulative start order, so "abc" means a, b and c have all started, in that order.
  std::string started_after;  // every claim started so far, in order
  std::size_t in_flight_after;
};

struct Scenario {
  const char* what;
  std::size_t cap;
  std::vector<Step> steps;
};

TEST(AdmissionTest, ClaimsStartInArrivalOrderWithinTheCap) {
  // Example from "a larger cap": a(80) and b(80) give 160 > 100, so b waits. At cap 170, b fits
  // (160) but c would make 190, so c waits. At cap 300, c starts and 190 are in flight.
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
  // Each scenario gets a fresh Script, and each step is checked right after it runs, so a start
  // triggered by a release or a cap change shows up in that same step.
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

TEST(AdmissionTest, TheLastCopyOfATicketGivesTheBytesBack) {
  Script script(100);
  std::vector<Admission::Ticket> copies;
  Admission& admission = script.admission();
  // The ticket is copied three times into the vector, so only the last copy's destruction gives
  // the 70 bytes back.
  admission.enqueue(70, [&](Admission::Ticket t) { copies.assign(3, t); });
  // b waits, since 70 + 70 = 140 exceeds the cap of 100.
  script.enqueue("b", 70);
  EXPECT_EQ(script.started(), "");
  copies.pop_back();
  copies.pop_back();
  EXPECT_EQ(script.started(), "");
  // Dropping the third and last copy frees 70 bytes, so b starts and in_flight stays at 70, now
  // all b's.
  copies.clear();
  EXPECT_EQ(script.started(), "b");
  EXPECT_EQ(admission.in_flight(), 70u);
}

TEST(AdmissionTest, AStartThatThrowsGivesItsBytesBack) {
  Script script(100);
  // A start callback that throws still returns its 90 bytes at once, so nothing leaks from the
  // failed claim.
  script.admission().enqueue(90, [](Admission::Ticket) { throw std::runtime_error("no"); });
  EXPECT_EQ(script.admission().in_flight(), 0u);
  script.enqueue("a", 60);
  script.enqueue("b", 60);
  // This 10-byte claim would fit beside a (70 of 100), yet it waits behind b because claims start
  // in arrival order.
  script.admission().enqueue(10, [](Admission::Ticket) { throw std::runtime_error("no"); });
  script.enqueue("c", 30);
  // b waits for a; the throwing claim and c wait behind b.
  EXPECT_EQ(script.started(), "a");
  script.release("a");
  // Releasing a starts b (60), then the throwing claim, which frees its 10 right away, then c
  // (30): 60 + 30 = 90.
  EXPECT_EQ(script.started(), "abc");
  EXPECT_EQ(script.admission().in_flight(), 90u);
}

// Waits up to ten seconds for `done`.
bool eventually(const std::function<bool()>& done) {
  // The ten-second deadline only bounds a hung test; the loop polls every millisecond.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(AdmissionTest, PoolTasksGiveTheirBytesBackHoweverTheyEnd) {
  // Eight threads, so both tasks could run at once if admission allowed it; only the 100-byte cap
  // holds the second one back.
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
  // The first task holds 60 while it waits on the gate, and the 80-byte task waits, since 140 >
  // 100.
  EXPECT_TRUE(eventually([&] { return pool.admission().in_flight() == 60; }));
  EXPECT_EQ(pool.admission().waiting(), 1u);
  EXPECT_EQ(ran.load(), 0);

  // Opening the gate makes the first task throw. Its failure callback gets the exception text, and
  // its 60 bytes are freed, which admits the 80-byte task.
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
  // A single thread, so the first task occupies it and the next admitted task can only queue
  // behind it.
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
  // 50 + 40 = 90 fits the cap, so this claim is admitted and waits in the pool's queue rather than
  // in admission.
  pool->submit_admitted(
      40, [] {}, on_failure, false);  // queued in the pool behind it
  // 500 does not fit beside the 90 already in flight, so this claim waits in admission.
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
  // The post-shutdown claim is cancelled on the spot, so the counter is already 3 when
  // submit_admitted returns.
  EXPECT_EQ(cancelled.load(), 3);
}

TEST(AdmissionTest, ConcurrentClaimsNeverGoOverTheCap) {
  constexpr std::size_t kCap = 1000;
  // Sixty-four threads, so the cap and not the thread count is what limits concurrency.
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
              // A total over the cap counts as a breach only when other bytes are running too. A
              // lone oversized claim (now == bytes) is allowed.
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
