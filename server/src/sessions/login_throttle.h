// The brake on password guessing. Wrong passwords are answered after a
// delay, and those from one client address one at a time: each waits for
// the one before it to be answered, then for its own delay. One address
// therefore guesses at about one try a second however many connections it
// opens. No thread waits; each address's queue is capped, and an address
// is forgotten as soon as nothing of it is waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "transport/http.h"

namespace ostrel {

// Wrong attempts of one address that may wait behind the one being delayed.
inline constexpr std::size_t kMaxWaitingLogins = 8;

class LoginThrottle : public std::enable_shared_from_this<LoginThrottle> {
 public:
  static std::shared_ptr<LoginThrottle> create(DelayFn delay, std::chrono::milliseconds wrong_delay,
                                               std::size_t max_waiting = kMaxWaitingLogins);

  // One attempt from `address`. False when the address already has
  // `max_waiting` wrong attempts waiting: the caller then refuses the
  // attempt without judging it, because a quick answer to a wrong password
  // would let a flood of connections guess at full speed. Otherwise true;
  // a wrong attempt then waits for its turn and its delay and runs
  // `answer_wrong`, and a right one is the caller's to answer at once.
  bool admit(const std::string& address, bool right, std::function<void()> answer_wrong);

  // Addresses with an attempt being delayed.
  std::size_t addresses() const;

 private:
  LoginThrottle(DelayFn delay, std::chrono::milliseconds wrong_delay, std::size_t max_waiting);
  void start(const std::string& address, std::function<void()> answer);
  void advance(const std::string& address);

  struct Line {
    // The attempts behind the one being delayed, in arrival order.
    std::deque<std::function<void()>> waiting;
  };

  const DelayFn delay_;
  const std::chrono::milliseconds wrong_delay_;
  const std::size_t max_waiting_;
  mutable std::mutex mutex_;
  // An address is present exactly while one of its attempts is delayed.
  std::unordered_map<std::string, Line> lines_;
};

}  // namespace ostrel
