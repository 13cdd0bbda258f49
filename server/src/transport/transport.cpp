#include "transport/transport.h"

#include <fcntl.h>

#include <asio.hpp>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/fault.h"
#include "core/processors.h"
#include "transport/accept_loop.h"
#include "transport/shutdown.h"
#include "transport/transport_state.h"

namespace ostrel {

namespace {

// Splits "host:port" or "[v6]:port".
bool split_host_port(const std::string& addr, std::string& host, std::string& port) {
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) return false;
  host = addr.substr(0, colon);
  port = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return !port.empty();
}

// Why nothing listens on `addr`, in the words of the person who set it:
// the address, what it means, what to do, and the system's own text after.
Error listen_error(const std::string& addr, const asio::error_code& ec) {
  std::string what;
  switch (ec.value()) {
    case EADDRINUSE:
      what = "地址 " + addr + " 已被占用：Veskor可能已经在运行，或者别的程序用了这个端口；" +
             "请先关掉它，或用 OSTREL_ADDR 换一个端口";
      break;
    case EACCES:
    case EPERM:
      what = "没有权限使用地址 " + addr + "：1024 以下的端口要管理员权限，请用 OSTREL_ADDR " +
             "换一个 1024 以上的端口";
      break;
    case EADDRNOTAVAIL:
      what = "地址 " + addr + " 不是这台机器的：请写本机的 IP 地址，或用 0.0.0.0 监听所有网卡";
      break;
    default:
      what = "无法在地址 " + addr + " 上监听";
  }
  return error_from_message(ec.message()).with_context(what);
}

Error bad_address(const std::string& addr, std::string cause) {
  return error_from_message(std::move(cause))
      .with_context("地址「" + addr + "」用不了：请写成 主机:端口，例如 127.0.0.1:8080");
}

}  // namespace

HttpServer::HttpServer(std::size_t threads, TransportLimits limits)
    : impl_(std::make_unique<TransportState>()) {
  // One loop per processor the process may run on: a server pinned to four
  // of eight processors runs four loops, not eight that take turns on four
  // and wake each other for every reply.
  if (threads == 0) threads = static_cast<std::size_t>(available_processors().value_or(4));
  impl_->threads = threads;
  impl_->limits = limits;
  impl_->work.emplace(asio::make_work_guard(impl_->io));
  for (std::size_t i = 1; i < threads; ++i) {
    impl_->more_io.push_back(std::make_unique<asio::io_context>(1));
    impl_->more_work.push_back(asio::make_work_guard(*impl_->more_io.back()));
  }
  blocking_ = std::make_shared<BlockingPool>();
  impl_->admission = &blocking_->admission();
}

HttpServer::~HttpServer() {
  shutdown(std::chrono::milliseconds(0));
  if (impl_->workers.empty()) impl_->stop_loops();
  wait();
  impl_->io_finished.store(true);
  // Jobs still running hand their replies to connections that live on in
  // the io_context; it must outlive them.
  blocking_->shutdown();
}

Result<void> HttpServer::bind(const std::string& addr, Handler app) {
  impl_->app = std::move(app);
  std::string host, port;
  if (!split_host_port(addr, host, port)) return bad_address(addr, "invalid socket address");
  asio::ip::tcp::resolver resolver(impl_->io);
  asio::error_code ec;
  auto results = resolver.resolve(host, port, asio::ip::tcp::resolver::numeric_service, ec);
  if (ec) return bad_address(addr, ec.message());
  if (results.empty()) return bad_address(addr, "could not resolve to any address");

  std::optional<Error> last;
  for (const auto& entry : results) {
    auto ep = entry.endpoint();
    auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(impl_->io);
    acceptor->open(ep.protocol(), ec);
    // Nor the listening socket: a process that held it would keep the port.
    if (!ec) ::fcntl(acceptor->native_handle(), F_SETFD, FD_CLOEXEC);
    if (!ec) acceptor->set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor->bind(ep, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      last = listen_error(addr, ec);
      continue;
    }
    impl_->port.store(acceptor->local_endpoint(ec).port());
    impl_->acceptor = std::move(acceptor);
    impl_->accept_timer = std::make_unique<asio::steady_timer>(impl_->io);
    accept_next(*impl_);
    return {};
  }
  return last ? std::move(*last) : bad_address(addr, "could not resolve to any address");
}

uint16_t HttpServer::port() const {
  return impl_->port.load();
}

void HttpServer::serve() {
  for (std::size_t i = 0; i < impl_->threads; ++i) {
    asio::io_context& loop = impl_->loop(i);
    impl_->workers.emplace_back([this, &loop] {
      for (;;) {
        try {
          loop.run();
          return;
        } catch (...) {
          report_internal_fault(current_exception_message());
        }
      }
    });
  }
}

void HttpServer::shutdown(std::chrono::milliseconds grace) {
  asio::post(impl_->io, [impl = impl_.get(), grace] { begin_shutdown(*impl, grace); });
}

void HttpServer::shutdown_on_signals(std::function<void()> first) {
  impl_->signals = std::make_unique<asio::signal_set>(impl_->io, SIGINT, SIGTERM);
  impl_->signals->async_wait(
      [impl = impl_.get(), first = std::move(first)](const asio::error_code& ec, int) {
        if (ec) return;
        if (first) first();
        begin_shutdown(*impl, std::chrono::seconds(10));
      });
}

void HttpServer::wait() {
  std::lock_guard lock(impl_->wait_mutex);
  for (auto& t : impl_->workers) {
    if (t.joinable()) t.join();
  }
}

bool HttpServer::drained() const {
  return impl_->all_written.load();
}

std::size_t HttpServer::connections() const {
  return impl_->connections.load();
}

DelayFn HttpServer::delay_fn() {
  return [impl = impl_.get()](std::chrono::milliseconds delay, std::function<void()> fn) {
    auto timer = std::make_shared<asio::steady_timer>(impl->io, delay);
    timer->async_wait([timer, fn = std::move(fn)](const asio::error_code&) {
      try {
        fn();
      } catch (...) {
        // The reply slot answers for a callback that failed before replying.
      }
    });
  };
}

void HttpServer::run_every(std::chrono::milliseconds interval, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->io);
  auto tick = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weak_tick = tick;
  *tick = [impl = impl_.get(), timer, interval, fn = std::move(fn), weak_tick] {
    timer->expires_after(interval);
    timer->async_wait([impl, fn, weak_tick](const asio::error_code& ec) {
      if (ec || impl->stopping.load()) return;
      try {
        fn();
      } catch (...) {
        // A failed round is retried at the next tick.
      }
      if (auto t = weak_tick.lock()) (*t)();
    });
  };
  impl_->periodic.push_back(tick);
  (*tick)();
}

}  // namespace ostrel