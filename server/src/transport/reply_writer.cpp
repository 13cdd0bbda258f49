#include "transport/reply_writer.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>

#include "transport/http_status.h"

namespace ostrel {

namespace {

const char* reason_phrase(int status) {
  const char* phrase = standard_reason_phrase(status);
  return phrase ? phrase : "Unknown";
}

// The Date header, formatted at most once a second per thread.
const std::string& http_date() {
  thread_local std::time_t cached_at = 0;
  thread_local std::string cached;
  std::time_t now = std::time(nullptr);
  if (now != cached_at) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached = buf;
    cached_at = now;
  }
  return cached;
}

// Headers the transport writes itself; a handler's own copies are dropped.
bool transport_owned_header(std::string_view name) {
  return ascii_iequals(name, "Content-Length") || ascii_iequals(name, "Transfer-Encoding") ||
         ascii_iequals(name, "Connection") || ascii_iequals(name, "Date");
}

// A timer on a strand (a stream's connection's): its runs and posted work
// never overlap, nor overlap the connection's own work. A generation count
// drops runs that were already queued when the timer was armed again or
// cancelled.
class StrandTimer final : public RuntimeTimer, public std::enable_shared_from_this<StrandTimer> {
 public:
  explicit StrandTimer(asio::any_io_executor strand)
      : strand_(std::move(strand)), timer_(strand_) {}

  void arm(std::chrono::milliseconds delay, std::function<void()> fn) override {
    asio::dispatch(strand_, [self = shared_from_this(), delay, fn = std::move(fn)]() mutable {
      const uint64_t generation = ++self->generation_;
      self->timer_.expires_after(delay);
      self->timer_.async_wait([self, generation, fn = std::move(fn)](const asio::error_code& ec) {
        if (ec || generation != self->generation_) return;
        fn();
      });
    });
  }

  void cancel() override {
    asio::dispatch(strand_, [self = shared_from_this()] {
      ++self->generation_;
      self->timer_.cancel();
    });
  }

  void post(std::function<void()> fn) override { asio::post(strand_, std::move(fn)); }

 private:
  asio::any_io_executor strand_;
  asio::steady_timer timer_;
  uint64_t generation_ = 0;  // touched on the strand only
};

}  // namespace

bool status_has_no_body(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

std::string serialize_head(const Response& r, std::size_t body_length, bool close, bool http10,
                           bool chunked) {
  std::string head;
  head.reserve(256);
  head += "HTTP/1.1 ";
  head += std::to_string(r.status);
  head += ' ';
  head += reason_phrase(r.status);
  head += "\r\n";
  for (const auto& [name, value] : r.headers) {
    if (transport_owned_header(name)) continue;
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  head += "Date: ";
  head += http_date();
  head += "\r\n";
  if (chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (!status_has_no_body(r.status)) {
    head += "Content-Length: ";
    head += std::to_string(body_length);
    head += "\r\n";
  }
  if (close) {
    head += "Connection: close\r\n";
  } else if (http10) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  return head;
}

std::string closing_reply(const Response& r) {
  return serialize_head(r, r.body.size(), true, false) + r.body;
}

void append_chunk(std::string& out, std::string_view chunk) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  out += size;
  out += chunk;
  out += "\r\n";
}

std::shared_ptr<RuntimeTimer> make_strand_timer(asio::any_io_executor strand) {
  return std::make_shared<StrandTimer>(std::move(strand));
}

}  // namespace ostrel
