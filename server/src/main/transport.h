// The HTTP transport: one asio io_context run by one thread per processor,
// RESTinio underneath, and the translation between its requests and the
// server's own Request/Response records. Handlers return at once and may
// complete from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/error.h"
#include "main/blocking_pool.h"
#include "main/http.h"
#include "main/login.h"

namespace ostrel {

class HttpServer {
 public:
  // `threads` 0: one per processor.
  explicit HttpServer(std::size_t threads = 0);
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
  // Shuts down on SIGINT or SIGTERM.
  void shutdown_on_signals();
  // Blocks until the worker threads have ended.
  void wait();
  // True when every reply in flight was written before the runtime stopped.
  bool drained() const;

  DelayFn delay_fn();
  // Runs `fn` on the runtime every `interval`, the first time one interval
  // after the call, until shutdown.
  void run_every(std::chrono::milliseconds interval, std::function<void()> fn);
  std::shared_ptr<BlockingPool> blocking() const { return blocking_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<BlockingPool> blocking_;
};

}  // namespace ostrel
