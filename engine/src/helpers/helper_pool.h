// The helper processes of this process: started on demand from one
// program, each over a socket of its own (descriptor 3 in the helper, the
// only one it inherits), lent to one caller at a time, kept idle for the
// next and ended when idle too long, when they misbehave or when the pool
// stops. Every helper that ends is waited for at once, so none stays a
// zombie; a helper ends by itself once its server has gone.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"

namespace ostrel {

struct HelperProcess {
  pid_t pid = -1;
  int fd = -1;            // the server's end of the helper's socket
  uint64_t document = 0;  // the file it holds open; 0: none
  bool greeted = false;   // its greeting has been read
  uint64_t program = 0;   // which configuration started it
};

// Whether a helper that closed its socket ended cleanly, after waiting a
// moment for it; it is ended (SIGKILL) and waited for in any case.
enum class HelperEnd { Clean, Crashed };

class HelperPool {
 public:
  // Starts helpers of `program`, at most `max` at once (further callers
  // wait for one); idle ones end after `idle`. Helpers of another program
  // end as soon as they are idle.
  void configure(std::string program, std::size_t max, std::chrono::milliseconds idle);
  bool configured();

  struct Lent {
    std::optional<HelperProcess> helper;
    std::optional<Error> refusal;  // why there is none
  };
  // A helper for `document`, preferably one that holds it open; a fresh one
  // when `fresh`. Waiting for one asks `interrupted` between waits.
  Lent lend(uint64_t document, bool fresh,
            const std::function<std::optional<Error>()>& interrupted);
  // A healthy helper goes back to the idle ones; any other is ended and
  // waited for.
  void give_back(const HelperProcess& helper, bool healthy);
  // For a lent helper whose socket closed: how it ended. It is no longer
  // the pool's; the caller does not give it back.
  HelperEnd reap(const HelperProcess& helper);

  // Ends every helper now and refuses further loans (the server's
  // shutdown): callers waiting on a helper see its socket close.
  void stop();
  bool stopped();

  std::size_t running();
  std::size_t lent();

 private:
  void forget(const HelperProcess& helper);
  void reap_idle(std::chrono::steady_clock::time_point now);
  void reaper();

  std::mutex mutex_;
  std::condition_variable freed_;
  std::string program_;
  uint64_t program_number_ = 0;
  std::size_t max_ = 0;
  std::chrono::milliseconds idle_after_{20'000};
  std::size_t running_ = 0;
  struct Idle {
    HelperProcess helper;
    std::chrono::steady_clock::time_point since;
  };
  std::vector<Idle> idle_;
  std::set<pid_t> lent_;
  bool stopped_ = false;
  bool reaper_started_ = false;
};

// Starts `program` with `socket` as its descriptor 3 and no other of this
// process's descriptors, its signals at their defaults; none when it cannot
// be started.
std::optional<pid_t> spawn_helper(const std::string& program, int socket);

}  // namespace ostrel
