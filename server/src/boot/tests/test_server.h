// Test harness: the real server (router, guards, transport) on a loopback
// port the system chooses, and a small blocking HTTP client that sends
// exactly the bytes a test asks for.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boot/server.h"
#include "core/random_id.h"
#include "detect/engine.h"
#include "files/base64.h"
#include "transport/transport.h"

namespace ostrel::testing {

// Value read_reply returns. On a failed connect, send, time-out or incomplete body the caller gets
// status 0 or ok false, so a test can tell a missing reply from an error status.
struct HttpReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool ok = false;  // a whole reply was read

  // Returns the first header whose name matches without regard to ASCII case. A repeated header
  // needs headers_named to see every value.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (ascii_iequals(n, name)) return v;
    }
    return std::nullopt;
  }
  std::vector<std::string> headers_named(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers) {
      if (ascii_iequals(n, name)) out.push_back(v);
    }
    return out;
  }
};

// One blocking TCP client socket to the loopback server. Received bytes build up in buffer_ across
// calls, so bytes read past one reply can stay for the next read.
class Connection {
 public:
  explicit Connection(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves fd_ at -1. connected() reports that, and TestServer::request then
    // returns an empty reply instead of using the socket.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Half-closes: the server sees the end of what was sent and may still
  // answer.
  void shutdown_send() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
  }

  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE in the test process;
      // send fails and this returns false. Partial sends loop over the rest.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until `pred` holds for the bytes read so far, the peer closes, or
  // the time runs out. False on time-out.
  bool read_until(const std::function<bool(const std::string&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate is checked before any read, so bytes already buffered by an earlier call can
    // satisfy it without blocking.
    while (!pred(buffer_)) {
      // The time left is recomputed on each pass, so many small reads still share one overall
      // deadline.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      // poll returns 0 on time-out and a negative value on error; both end the wait as a time-out.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // recv gives 0 on an orderly close and a negative value on error; both mark the connection
      // closed. The result then depends on whether the bytes read so far already satisfy pred.
      if (n <= 0) {
        closed_ = true;
        return pred(buffer_);
      }
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  bool peer_closed(std::chrono::milliseconds timeout) {
    // The predicate ignores the buffer and waits only for closed_. Anything the server still sends
    // is appended to buffer_ on the way.
    read_until([this](const std::string&) { return closed_; }, timeout);
    return closed_;
  }

  const std::string& buffer() const { return buffer_; }
  // Lets a test discard bytes it has examined through buffer() before reading further.
  void drop_buffer(std::size_t n) { buffer_.erase(0, n); }

  // Reads one whole reply (Content-Length, chunked, or until close).
  HttpReply read_reply(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    HttpReply reply;
    if (!read_until([](const std::string& b) { return b.find("\r\n\r\n") != std::string::npos; },
                    timeout)) {
      return reply;
    }
    std::size_t head_end = buffer_.find("\r\n\r\n");
    std::string head = buffer_.substr(0, head_end);
    std::size_t pos = head.find("\r\n");
    std::string status_line = head.substr(0, pos);
    // The status is the number after the first space: "HTTP/1.1 413 Payload Too Large" gives 413,
    // since atoi stops at the next space.
    reply.status = std::atoi(status_line.substr(status_line.find(' ') + 1).c_str());
    // pos marks the CRLF that ends the previous line. The last header runs to the end of head,
    // because head stops before the blank line. Lines without a colon are skipped.
    while (pos != std::string::npos) {
      std::size_t next = head.find("\r\n", pos + 2);
      std::string line =
          head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      pos = next;
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      reply.headers.emplace_back(line.substr(0, colon), value);
    }
    std::size_t body_start = head_end + 4;
    // Content-Length is checked first, so it wins when a reply also carries Transfer-Encoding.
    if (auto cl = reply.header("Content-Length")) {
      std::size_t len = std::stoull(*cl);
      if (!read_until([&](const std::string& b) { return b.size() >= body_start + len; },
                      timeout)) {
        return reply;
      }
      reply.body = buffer_.substr(body_start, len);
      // Only this reply's bytes are erased, so a pipelined reply that follows stays buffered for
      // the next read_reply.
      buffer_.erase(0, body_start + len);
      reply.ok = true;
    } else if (reply.header("Transfer-Encoding")) {
      // Chunked: read to the final empty chunk.
      read_until(
          [&](const std::string& b) {
            // The search starts at head_end, so the head's own last CRLF can precede a lone "0"
            // chunk. An empty chunked body is found that way too.
            return b.find("\r\n0\r\n\r\n", head_end) != std::string::npos;
          },
          timeout);
      std::string raw = buffer_.substr(body_start);
      std::size_t at = 0;
      while (at < raw.size()) {
        std::size_t eol = raw.find("\r\n", at);
        if (eol == std::string::npos) break;
        // Chunk sizes are hexadecimal: "1a" means 26 bytes. ok is set only when parsing reaches
        // the zero-size chunk, whatever read_until returned.
        std::size_t size = std::stoull(raw.substr(at, eol - at), nullptr, 16);
        if (size == 0) {
          reply.ok = true;
          break;
        }
        reply.body += raw.substr(eol + 2, size);
        // Skips the data and its trailing CRLF. For "5\r\nhello\r\n" from 0: eol=1, body gets 5
        // bytes from 3, and at = 1+2+5+2 = 10, the next size line.
        at = eol + 2 + size + 2;
      }
      // The whole buffer is cleared, including any trailers and anything after them.
      buffer_.clear();
    } else {
      // Without a length the body runs until the peer closes. ok is set whether the wait ended by
      // close or by time-out.
      read_until([this](const std::string&) { return closed_; }, timeout);
      reply.body = buffer_.substr(body_start);
      buffer_.clear();
      reply.ok = true;
    }
    return reply;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
  // Set once recv reports close or error and never reset, so later read_until and peer_closed
  // calls return at once.
  bool closed_ = false;
};

// Standard Base64 with padding back to bytes; empty when it is not.
inline std::string from_base64(const std::string& b64) {
  // A decode failure also gives an empty string, so an empty result does not tell empty input from
  // rejected input.
  return decode_strict_base64(b64).value_or("");
}

// Host: localhost always comes first, then the caller's headers in order. A POST with an empty
// body still gets "Content-Length: 0". Passing false lets a test send a body with no length or
// with its own header.
inline std::string build_request(std::string_view method, std::string_view path,
                                 const std::vector<std::pair<std::string, std::string>>& headers,
                                 std::string_view body, bool content_length = true) {
  std::string req =
      std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: localhost\r\n";
  for (const auto& [n, v] : headers) req += n + ": " + v + "\r\n";
  if (content_length && (!body.empty() || method == "POST")) {
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n";
  req += body;
  return req;
}

// A data folder of its own for a server under test, removed with it;
// none when the test chose one.
class TestDataFolder {
 public:
  explicit TestDataFolder(Config& config) {
    // Only a config still holding the default-constructed data value gets a fresh temporary
    // folder. Otherwise path_ stays empty and the destructor removes nothing.
    if (config.data != Config{}.data) return;
    path_ = std::filesystem::temp_directory_path() / ("ostrel-data-" + random_hex());
    config.data = path_.string();
  }
  TestDataFolder(const TestDataFolder&) = delete;
  TestDataFolder& operator=(const TestDataFolder&) = delete;
  ~TestDataFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }

 private:
  std::filesystem::path path_;
};

// The real server on 127.0.0.1 with a port the system chooses.
class TestServer {
 public:
  // Builds one engine per worker, none with models, and passes no NER warning.
  explicit TestServer(Config config = {}, std::function<void(Router&)> extra = nullptr,
                      TransportLimits limits = {})
      : TestServer(config, engines_without_models(config), std::nullopt, std::move(extra), limits) {
  }

  // Over engines the test built itself (with models, say).
  TestServer(Config config, std::vector<Engine> engines, std::optional<std::string> ner_warning,
             std::function<void(Router&)> extra = nullptr, TransportLimits limits = {})
      : data_(std::make_unique<TestDataFolder>(config)) {
    // Port 0 lets the system pick a free port. port() reads back the one actually bound.
    config.addr = "127.0.0.1:0";
    http_ = std::make_unique<HttpServer>(2, limits);
    if (config.personal) personal_ = std::make_shared<PersonalState>();
    auto batches = server_batch_runner();
    state_ = build_state(config, std::move(engines), std::move(ner_warning), personal_, batches);
    state_->blocking = http_->blocking();
    Handler app = build_private_app(state_, batches, http_->delay_fn(), extra);
    auto bound = http_->bind(state_->config.addr, std::move(app));
    // A bind failure is kept as text rather than thrown, so tests check bind_error() after
    // construction.
    bind_error_ = bound.ok() ? "" : bound.error().full();
    // Stored after bind so the state holds the real port, not the 0 in config.addr.
    state_->port.store(http_->port());
    http_->serve();
  }
  ~TestServer() = default;

  uint16_t port() const { return http_->port(); }
  const std::string& bind_error() const { return bind_error_; }
  const StatePtr& state() const { return state_; }
  // The personal mode's part its commands work on; none in the private mode.
  const std::shared_ptr<PersonalState>& personal() const { return personal_; }
  HttpServer& http() { return *http_; }

  HttpReply request(std::string_view method, std::string_view path,
                    const std::vector<std::pair<std::string, std::string>>& headers = {},
                    std::string_view body = {}) {
    // Every request opens a new connection and reads one reply. Nothing is kept alive between
    // calls.
    Connection c(port());
    if (!c.connected()) return {};
    if (!c.send_all(build_request(method, path, headers, body))) return {};
    return c.read_reply();
  }

  HttpReply post_json(std::string_view path, std::string_view json,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
    // Appended after the caller's headers, so a Content-Type the test supplies is sent twice.
    headers.emplace_back("Content-Type", "application/json");
    return request("POST", path, headers, json);
  }

 private:
  static std::vector<Engine> engines_without_models(const Config& config) {
    std::vector<Engine> engines;
    // At least one engine is built even when config.workers is 0.
    for (uint32_t i = 0; i < std::max<uint32_t>(1, config.workers); ++i) {
      engines.push_back(new_engine(nullptr));
    }
    return engines;
  }

  // Members are destroyed in reverse order of declaration, so the folder is removed only after
  // http_ and state_ are gone.
  std::unique_ptr<TestDataFolder> data_;  // outlives the server
  std::unique_ptr<HttpServer> http_;
  std::shared_ptr<PersonalState> personal_;
  StatePtr state_;
  std::string bind_error_;
};

}  // namespace ostrel::testing
