/*
 * Serves HTTP with restinio on an io_context run by a set of worker threads. Oversized bodies are
 * marked by parser callbacks and answered by the handler, not dropped. Each accepted request
 * raises an in-flight count, and each finished write lowers it, whether plain, HEAD or chunked.
 * Shutdown closes the listener and open streams, then polls the count until it reaches zero or the
 * grace time runs out, and stops the io_context. The destructor keeps the io_context alive until
 * the blocking pool has stopped, since late replies reach into it.
 */
#include "main/transport.h"

#include <climits>
#include <iostream>
#include <mutex>
#include <optional>
#include <restinio/all.hpp>
#include <thread>
#include <vector>

#include "main/intake.h"

namespace ostrel {
// A separate methods mapper type, so the parser-settings specialization below is chosen only for
// this server's traits.
struct BodyLimitedMethods : restinio::default_http_methods_t {};
}  // namespace ostrel

// The stock parser callbacks give up on a body over the limit by breaking
// the connection, so a client never learns why. These callbacks keep
// reading but discard the rest of the body and tag the request instead,
// so that the handler can answer 413 in plain words.
namespace restinio::impl {

namespace {

// Header names cannot hold a space, so no client can forge this tag.
constexpr std::string_view kTooLargeTag = "ostrel body too large";

// Any header already using the tag name is removed first. A declared Content-Length over
// kBodyLimit is tagged here, and the head is marked complete without the stock callback.
// ULLONG_MAX is the parser's value for no declared length.
int ostrel_headers_complete(http_parser* parser) {
  auto* ctx = reinterpret_cast<http_parser_ctx_t*>(parser->data);
  ctx->m_header.remove_all_of(kTooLargeTag);
  if (parser->content_length != ULLONG_MAX && parser->content_length > ostrel::kBodyLimit) {
    ctx->m_leading_headers_completed = true;
    try {
      ctx->m_header.add_field(std::string(kTooLargeTag), std::string("1"));
    } catch (const std::exception&) {
      return -1;
    }
    return 0;
  }
  return restinio_headers_complete_cb(parser);
}

int ostrel_body(http_parser* parser, const char* at, size_t length) {
  auto* ctx = reinterpret_cast<http_parser_ctx_t*>(parser->data);
  // Once a request is tagged, every further body chunk is dropped unread.
  if (ctx->m_header.has_field(kTooLargeTag)) return 0;
  // This catches bodies with no declared length as they grow. Swapping with an empty string frees
  // the gathered buffer, which clear() would keep allocated.
  if (static_cast<uint64_t>(ctx->m_body.size()) + length > ostrel::kBodyLimit) {
    std::string().swap(ctx->m_body);
    try {
      ctx->m_header.add_field(std::string(kTooLargeTag), std::string("1"));
    } catch (const std::exception&) {
      return -1;
    }
    return 0;
  }
  return restinio_body_cb(parser, at, length);
}

}  // namespace

template <>
inline http_parser_settings create_parser_settings<ostrel::BodyLimitedMethods>() noexcept {
  http_parser_settings s = create_parser_settings<default_http_methods_t>();
  // The lambdas capture nothing, so they convert to the plain function pointers the C parser
  // expects.
  s.on_headers_complete = [](http_parser* p) -> int { return ostrel_headers_complete(p); };
  s.on_body = [](http_parser* p, const char* at, size_t n) -> int { return ostrel_body(p, at, n); };
  s.on_message_complete = [](http_parser* p) -> int {
    return restinio_message_complete_cb<ostrel::BodyLimitedMethods>(p);
  };
  return s;
}

}  // namespace restinio::impl

namespace ostrel {

namespace {

struct Traits : restinio::traits_t<restinio::asio_timer_manager_t, restinio::null_logger_t> {
  using http_methods_mapper_t = BodyLimitedMethods;
};

using RestServer = restinio::http_server_t<Traits>;
using ChunkedBuilder = restinio::response_builder_t<restinio::chunked_output_t>;

// Unlisted codes still get a status line, with the phrase "Unknown".
const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

restinio::http_status_line_t status_line(int status) {
  return restinio::http_status_line_t{
      restinio::http_status_code_t{static_cast<std::uint16_t>(status)}, reason_phrase(status)};
}

// Splits "host:port" or "[v6]:port".
bool split_host_port(const std::string& addr, std::string& host, std::string& port) {
  // Splitting at the last colon keeps IPv6 colons in the host. For example, "[::1]:8080" gives
  // host "::1" and port "8080", while "host:" fails for an empty port.
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) return false;
  host = addr.substr(0, colon);
  port = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return !port.empty();
}

}  // namespace

struct HttpServer::Impl {
  // Counters first: write callbacks may still run while the io_context
  // below is destroyed.
  std::atomic<int64_t> in_flight{0};
  // Set once by begin_shutdown; it also stops periodic tasks and streams that start late.
  std::atomic<bool> stopping{false};
  // Starts true and is cleared by any failed write, or by requests still in flight when the drain
  // deadline passes.
  std::atomic<bool> all_written{true};
  std::atomic<uint16_t> port{0};
  // Set once no thread runs the io_context any more: replies finishing
  // after that must not reach into it.
  std::atomic<bool> io_finished{false};

  std::mutex streams_mutex;
  // Held weakly, so a finished stream is not kept alive; dead entries are pruned on each new
  // stream.
  std::vector<std::weak_ptr<StreamSource>> streams;

  std::size_t threads = 1;
  asio::io_context io;
  // The work guard keeps io.run() from returning while no work is queued. Resetting it is part of
  // stopping.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<asio::signal_set> signals;
  std::unique_ptr<asio::steady_timer> drain_timer;
  std::unique_ptr<RestServer> server;
  Handler app;
  std::vector<std::thread> workers;
  // The only strong owners of the run_every ticks. Their timer callbacks hold them weakly, so
  // there is no reference cycle.
  std::vector<std::shared_ptr<std::function<void()>>> periodic;
  std::mutex wait_mutex;

  void finished_one() { in_flight.fetch_sub(1); }

  restinio::request_handling_status_t on_request(const restinio::request_handle_t& req);
  void send(const restinio::request_handle_t& req, const Request& ours, Response resp);
  void start_stream(const restinio::request_handle_t& req, Response resp);
  void begin_shutdown(std::chrono::milliseconds grace);
  void drain_step(std::chrono::steady_clock::time_point deadline);
};

namespace {

// Sends a streamed response in chunks. It may be driven from any thread, so a mutex guards the
// builder and the closed flag.
class ChunkedWriter final : public StreamWriter,
                            public std::enable_shared_from_this<ChunkedWriter> {
 public:
  ChunkedWriter(ChunkedBuilder builder, HttpServer::Impl* impl)
      : builder_(std::move(builder)), impl_(impl) {}

  bool write(std::string chunk) override {
    std::lock_guard lock(mutex_);
    // Returns false once the stream is closed, finished or past the io_context's end, which tells
    // the source to stop producing.
    if (closed_ || !builder_ || impl_->io_finished.load()) return false;
    builder_->append_chunk(std::move(chunk));
    std::weak_ptr<ChunkedWriter> weak = weak_from_this();
    // The callback holds only a weak pointer, so a pending flush does not keep the writer alive. A
    // write error closes it for later writes.
    builder_->flush([weak](const asio::error_code& ec) {
      if (!ec) return;
      if (auto self = weak.lock()) {
        std::lock_guard again(self->mutex_);
        self->closed_ = true;
      }
    });
    return true;
  }

  // The builder is reset on every path that ends a response, so the in-flight count is lowered
  // once and later calls return early. After io_finished the response is dropped instead of
  // completed.
  void finish() override {
    std::lock_guard lock(mutex_);
    if (!builder_) return;
    closed_ = true;
    if (impl_->io_finished.load()) {
      builder_.reset();
      impl_->finished_one();
      return;
    }
    auto* impl = impl_;
    try {
      builder_->done([impl](const asio::error_code&) { impl->finished_one(); });
    } catch (...) {
      impl->finished_one();
    }
    builder_.reset();
  }

  // Dropping the last reference to a writer ends its response.
  ~ChunkedWriter() override { finish(); }

 private:
  std::mutex mutex_;
  std::optional<ChunkedBuilder> builder_;
  HttpServer::Impl* impl_;
  bool closed_ = false;
};

}  // namespace

restinio::request_handling_status_t HttpServer::Impl::on_request(
    const restinio::request_handle_t& req) {
  // Counted on entry. Every path afterwards reaches finished_one through send, start_stream or a
  // write callback, which drain_step depends on.
  in_flight.fetch_add(1);
  std::optional<Responder> respond;
  // Before respond exists, fail sends a 500 directly. After it exists, fail goes through it, which
  // the handler side ignores if it has already replied.
  auto fail = [&](std::string text) {
    Response r = text_response(500, std::move(text));
    if (respond) {
      (*respond)(std::move(r));  // ignored when the handler had replied
    } else {
      send(req, Request{}, std::move(r));
    }
  };
  try {
    auto ours = std::make_shared<Request>();
    const auto& h = req->header();
    ours->method = std::string(h.method().c_str());
    ours->target = h.request_target();
    split_target(ours->target, ours->path, ours->query);
    h.for_each_field([&](const restinio::http_header_field_t& f) {
      // The tag is turned into a flag and never passed on as a header.
      if (f.name() == restinio::impl::kTooLargeTag) {
        ours->body_too_large = true;
      } else {
        ours->headers.emplace_back(f.name(), f.value());
      }
    });
    ours->body_owner = req;
    ours->body = req->body();
    // The responder holds the request handle and the shared Request, so both outlive on_request
    // for replies sent later from other threads.
    respond.emplace([this, req, ours](Response r) { send(req, *ours, std::move(r)); });
    app(ours, *respond);
  } catch (const std::exception& e) {
    fail(std::string("处理失败：") + e.what());
  } catch (...) {
    fail("处理失败");
  }
  // The request is always accepted, even after an exception, since a 500 has already been sent for
  // it.
  return restinio::request_accepted();
}

void HttpServer::Impl::send(const restinio::request_handle_t& req, const Request& ours,
                            Response resp) {
  // Once the io_context is finished, the reply is dropped and only the count is lowered.
  if (io_finished.load()) {
    finished_one();
    return;
  }
  resp = finish_response(ours, std::move(resp));
  if (resp.stream) {
    start_stream(req, std::move(resp));
    return;
  }
  auto written = [this](const asio::error_code& ec) {
    if (ec) all_written.store(false);
    finished_one();
  };
  try {
    // The Content-Length is set from the body that was built, and the body itself is not sent.
    if (ours.method == "HEAD") {
      // The length of the body a GET would get, and no body.
      auto b = req->create_response<restinio::user_controlled_output_t>(status_line(resp.status));
      for (auto& [n, v] : resp.headers) b.append_header(n, v);
      b.set_content_length(resp.body.size());
      b.done(written);
      return;
    }
    auto b = req->create_response(status_line(resp.status));
    for (auto& [n, v] : resp.headers) b.append_header(n, v);
    // After a body cut short at the limit the connection is not reused.
    if (ours.body_too_large) b.connection_close();
    b.set_body(std::move(resp.body));
    b.done(written);
  } catch (...) {
    // A failure while building the reply still lowers the count, so a drain does not wait out its
    // grace period for it.
    finished_one();
  }
}

void HttpServer::Impl::start_stream(const restinio::request_handle_t& req, Response resp) {
  auto source = resp.stream;
  std::shared_ptr<ChunkedWriter> writer;
  try {
    auto b = req->create_response<restinio::chunked_output_t>(status_line(resp.status));
    for (auto& [n, v] : resp.headers) b.append_header(n, v);
    // The headers are flushed before the writer exists, so the client sees the status as soon as
    // the stream starts.
    b.flush();
    writer = std::make_shared<ChunkedWriter>(std::move(b), this);
  } catch (...) {
    finished_one();
    return;
  }
  {
    std::lock_guard lock(streams_mutex);
    std::erase_if(streams, [](const auto& w) { return w.expired(); });
    streams.push_back(source);
  }
  // This check follows registration. A stream that begins while begin_shutdown is collecting is
  // either in its list or sees stopping here, so it is not left open.
  if (stopping.load()) {
    writer->finish();
    source->close();
    return;
  }
  source->start(writer);
}

void HttpServer::Impl::begin_shutdown(std::chrono::milliseconds grace) {
  // exchange makes a second call, from a signal or the destructor, return at once.
  if (stopping.exchange(true)) return;
  if (server) {
    try {
      server->close_sync();
    } catch (...) {
      // The listener is gone either way.
    }
  }
  // The streams are collected under the lock and closed outside it, since close may call back into
  // the writer or the server.
  std::vector<std::shared_ptr<StreamSource>> open;
  {
    std::lock_guard lock(streams_mutex);
    for (auto& w : streams) {
      if (auto s = w.lock()) open.push_back(std::move(s));
    }
    streams.clear();
  }
  for (auto& s : open) {
    try {
      s->close();
    } catch (...) {
      // A stream that fails to close is cut when the runtime stops.
    }
  }
  // Cancelling the pending signal wait means it no longer holds up the io_context.
  if (signals) signals->cancel();
  drain_step(std::chrono::steady_clock::now() + grace);
}

void HttpServer::Impl::drain_step(std::chrono::steady_clock::time_point deadline) {
  // Polls every 20 ms. With the 10 s signal grace that is at most about 500 rounds, and with grace
  // 0 the io_context stops at the first check.
  if (in_flight.load() <= 0 || std::chrono::steady_clock::now() >= deadline) {
    if (in_flight.load() > 0) all_written.store(false);
    work.reset();
    io.stop();
    return;
  }
  // The new timer replaces the previous one, which has already fired by the time this runs.
  drain_timer = std::make_unique<asio::steady_timer>(io, std::chrono::milliseconds(20));
  drain_timer->async_wait([this, deadline](const asio::error_code&) { drain_step(deadline); });
}

HttpServer::HttpServer(std::size_t threads) : impl_(std::make_unique<Impl>()) {
  // A thread count of 0 means one thread per hardware thread, and at least 1 when that is unknown.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  impl_->threads = threads;
  impl_->work.emplace(asio::make_work_guard(impl_->io));
  blocking_ = std::make_shared<BlockingPool>();
}

HttpServer::~HttpServer() {
  // Shutdown is posted, so it needs a running worker. Without workers, the io_context is stopped
  // directly.
  shutdown(std::chrono::milliseconds(0));
  if (impl_->workers.empty()) {
    impl_->work.reset();
    impl_->io.stop();
  }
  wait();
  // From here on, send and the chunk writers drop their replies. The blocking pool is shut down
  // before the server, so its running jobs finish while the io_context and connections still
  // exist.
  impl_->io_finished.store(true);
  // Jobs still running hand their replies to connections that live on in
  // the io_context; it must outlive them.
  blocking_->shutdown();
  impl_->server.reset();
}

Result<void> HttpServer::bind(const std::string& addr, Handler app) {
  impl_->app = std::move(app);
  std::string host, port;
  if (!split_host_port(addr, host, port)) {
    return error_from_message(addr + ": invalid socket address");
  }
  asio::ip::tcp::resolver resolver(impl_->io);
  asio::error_code ec;
  // numeric_service requires the port to be digits, so no service-name lookup takes place.
  auto results = resolver.resolve(host, port, asio::ip::tcp::resolver::numeric_service, ec);
  if (ec) return error_from_message(ec.message());
  if (results.empty()) return error_from_message("could not resolve to any address");

  std::string last_error = "could not resolve to any address";
  // The resolved endpoints are tried in order, and the first that opens wins. The error reported
  // is the last one seen.
  for (const auto& entry : results) {
    auto ep = entry.endpoint();
    restinio::server_settings_t<Traits> settings;
    settings.address(ep.address())
        .port(ep.port())
        .buffer_size(64 * 1024)
        .read_next_http_message_timelimit(std::chrono::minutes(10))
        .write_http_response_timelimit(std::chrono::minutes(10))
        .handle_request_timeout(std::chrono::hours(24))
        // Generous for any browser, yet no client can grow one request's
        // head without bound; the body has its own limit above.
        .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}
                                      .max_url_size(64 * 1024)
                                      .max_field_name_size(8 * 1024)
                                      .max_field_value_size(64 * 1024)
                                      .max_field_count(512))
        .acceptor_post_bind_hook([this](asio::ip::tcp::acceptor& acceptor) {
          // Read after binding, so port "0" reports the port the system actually chose.
          impl_->port.store(acceptor.local_endpoint().port());
        })
        .request_handler(
            [this](const restinio::request_handle_t& req) { return impl_->on_request(req); });
    auto server =
        std::make_unique<RestServer>(restinio::external_io_context(impl_->io), std::move(settings));
    try {
      server->open_sync();
      impl_->server = std::move(server);
      return {};
    } catch (const std::exception& e) {
      last_error = e.what();
    }
  }
  return error_from_message(last_error);
}

uint16_t HttpServer::port() const {
  return impl_->port.load();
}

void HttpServer::serve() {
  for (std::size_t i = 0; i < impl_->threads; ++i) {
    // A worker that sees an exception escape a handler logs it and runs the io_context again. It
    // exits only when run() returns normally.
    impl_->workers.emplace_back([this] {
      for (;;) {
        try {
          impl_->io.run();
          return;
        } catch (const std::exception& e) {
          std::cerr << "处理请求时出错：" << e.what() << std::endl;
        } catch (...) {
          std::cerr << "处理请求时出错" << std::endl;
        }
      }
    });
  }
}

void HttpServer::shutdown(std::chrono::milliseconds grace) {
  // Posted, so begin_shutdown always runs on an io thread and its timer and close calls do not
  // race the handlers.
  asio::post(impl_->io, [impl = impl_.get(), grace] { impl->begin_shutdown(grace); });
}

void HttpServer::shutdown_on_signals() {
  impl_->signals = std::make_unique<asio::signal_set>(impl_->io, SIGINT, SIGTERM);
  impl_->signals->async_wait([impl = impl_.get()](const asio::error_code& ec, int) {
    if (!ec) impl->begin_shutdown(std::chrono::seconds(10));
  });
}

void HttpServer::wait() {
  // Serializes callers, so the destructor and another waiter never join the same thread at once.
  std::lock_guard lock(impl_->wait_mutex);
  for (auto& t : impl_->workers) {
    if (t.joinable()) t.join();
  }
}

bool HttpServer::drained() const {
  return impl_->all_written.load();
}

DelayFn HttpServer::delay_fn() {
  // The timer is kept alive only by its own handler. fn runs even when the wait ends with an error
  // such as cancellation.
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
      // If periodic has been destroyed, the weak pointer is empty and the chain ends.
      if (auto t = weak_tick.lock()) (*t)();
    });
  };
  impl_->periodic.push_back(tick);
  (*tick)();
}

}  // namespace ostrel
