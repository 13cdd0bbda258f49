// The HTTP transport: one asio io_context run by one thread per processor,
// HTTP/1.x connections over it (requests read by `RequestParser`), and the
// hand-over of each request to the server's handler. Handlers return at
// once and may complete from any thread; replies go out in request order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "pool/admission.h"
#include "pool/blocking_pool.h"
#include "transport/http.h"
#include "transport/request_parser.h"
#include "transport/transport_limits.h"

namespace ostrel {

// What the transport's connections, accept loop and shutdown share.
struct TransportState;

class HttpServer {
 public:
  // `threads` 0: one per processor the process may run on (its affinity).
  explicit HttpServer(std::size_t threads = 0, TransportLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Resolves `addr` ("host:port") and binds the first address that binds.
  Result<void> bind(const std::string& addr, Handler app);
  uint16_t port() const;

  // Starts the worker threads.
  void serve();
  // Stops accepting, ends open streams, lets replies in flight finish for up
  // to `grace`, then stops the runtime. Safe from any thread, idempotent.
  void shutdown(std::chrono::milliseconds grace = std::chrono::seconds(10));
  // Shuts down on SIGINT or SIGTERM, after `first` has run (when set).
  void shutdown_on_signals(std::function<void()> first = nullptr);
  // Blocks until the worker threads have ended.
  void wait();
  // True when every reply in flight was written before the runtime stopped.
  bool drained() const;
  // Connections open right now.
  std::size_t connections() const;

  DelayFn delay_fn();
  // Runs `fn` on the runtime every `interval`, the first time one interval
  // after the call, until shutdown.
  void run_every(std::chrono::milliseconds interval, std::function<void()> fn);
  std::shared_ptr<BlockingPool> blocking() const { return blocking_; }

 private:
  std::unique_ptr<TransportState> impl_;
  std::shared_ptr<BlockingPool> blocking_;
};

}  // namespace ostrel
