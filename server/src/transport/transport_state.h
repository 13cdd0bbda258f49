// What the transport's connections, its accept loop and its shutdown
// share: the counters, the event loops, the clients' shares and the
// handler.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pool/admission.h"
#include "transport/client_places.h"
#include "transport/http.h"
#include "transport/transport_limits.h"

namespace ostrel {

struct TransportState {
  // Counters first: handlers still queued in the io_context below refer to
  // them while it is destroyed.
  std::atomic<int64_t> in_flight{0};
  std::atomic<std::size_t> connections{0};
  // Connections per client (client_key).
  ClientShares shares;
  std::atomic<bool> stopping{false};
  std::atomic<bool> all_written{true};
  std::atomic<uint16_t> port{0};
  // Set once no thread runs the io_context any more: replies finishing
  // after that must not reach into it.
  std::atomic<bool> io_finished{false};

  std::mutex streams_mutex;
  std::vector<std::weak_ptr<StreamSource>> streams;

  TransportLimits limits;
  // The blocking pool's, which bodies wait in before they are read.
  Admission* admission = nullptr;
  std::size_t threads = 1;
  // One event loop per worker thread, each run by its thread alone: a
  // connection stays on the loop it was accepted onto, so its reading, its
  // reply and its next request meet on one warm thread instead of being
  // passed between idle workers. `io` is the first loop; it also holds the
  // acceptor, the signals and the timers. The others go after it.
  std::vector<std::unique_ptr<asio::io_context>> more_io;
  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> more_work;
  std::atomic<std::size_t> next_loop{0};
  std::unique_ptr<asio::signal_set> signals;
  std::unique_ptr<asio::steady_timer> drain_timer;
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> accept_timer;
  bool accept_error_logged = false;  // touched by the accept chain only
  Handler app;
  std::vector<std::thread> workers;
  std::vector<std::shared_ptr<std::function<void()>>> periodic;
  std::mutex wait_mutex;

  void finished_one() { in_flight.fetch_sub(1); }

  // Loop `i` of the `threads` loops; 0 is `io`.
  asio::io_context& loop(std::size_t i) { return i == 0 ? io : *more_io[i - 1]; }
  // The loops in turn, for new connections.
  asio::io_context& next_connection_loop() {
    return loop(next_loop.fetch_add(1) % (more_io.size() + 1));
  }
  // Lets every loop's run end once its work is done, and stops them.
  void stop_loops() {
    work.reset();
    more_work.clear();
    io.stop();
    for (auto& loop : more_io) loop->stop();
  }

  void register_stream(const std::shared_ptr<StreamSource>& source) {
    std::lock_guard lock(streams_mutex);
    std::erase_if(streams, [](const auto& w) { return w.expired(); });
    streams.push_back(source);
  }
};

}  // namespace ostrel
