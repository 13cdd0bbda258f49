// Reads HTTP/1.x requests out of the bytes of one connection, one message at
// a time, over the system's http_parser. It only parses: it never touches a
// socket, so the connection code decides what to do at each stop (send
// "100 Continue", answer a head that is too large, hand a request on), and
// a fuzzer can drive it with arbitrary bytes.
#pragma once

#include <http_parser.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "transport/http.h"

namespace ostrel {

struct HeadLimits {
  std::size_t max_target = 64 * 1024;
  std::size_t max_field_name = 8 * 1024;
  std::size_t max_field_value = 64 * 1024;
  std::size_t max_fields = 512;
  // Request line and header lines together.
  std::size_t max_head = 160 * 1024;
  std::size_t max_body = 209'715'200;
};

class RequestParser {
 public:
  enum class Stop {
    NeedMore,   // every byte given was consumed; the message is not complete
    Head,       // the head is complete (the body, if any, follows)
    Message,    // a whole request is ready in `request()`
    Allowance,  // the body passed the allowance; raise it to read on
    Error,      // the bytes are not a request we take; see `error_status()`
  };

  struct Step {
    Stop stop;
    std::size_t consumed;  // bytes of the input used up to the stop
  };

  explicit RequestParser(HeadLimits limits = {});
  RequestParser(const RequestParser&) = delete;
  RequestParser& operator=(const RequestParser&) = delete;

  // Parses from `bytes` until the next stop. After Head or Message the
  // caller feeds the rest (from `consumed` on) when it is ready; after
  // Error the parser takes nothing more.
  Step feed(std::string_view bytes);

  // The message in progress (complete after Stop::Message). The body is in
  // `request().owned_body`; `take_request` hands it over and starts afresh.
  Request& request() { return *request_; }
  std::shared_ptr<Request> take_request();

  // True between the first byte of a message and its end.
  bool in_message() const { return in_message_; }
  bool head_complete() const { return head_done_; }
  // Whether the connection may carry another request after this one.
  bool keep_alive() const { return keep_alive_; }
  // After the head: the client waits for "100 Continue" before its body.
  bool expects_continue() const { return expects_continue_; }
  // After the head: the declared length, or none (chunked or no body).
  std::optional<uint64_t> declared_length() const { return declared_length_; }
  // After the head: the body comes in chunks, of a length not known yet.
  bool chunked() const { return chunked_; }
  // How much of the body is read before the parser stops with Allowance
  // (it may pass it by the bytes of one feed); unbounded until set, and
  // again for each new message.
  void set_body_allowance(uint64_t bytes) { body_allowance_ = bytes; }
  // An Upgrade or CONNECT request: what follows is not HTTP.
  bool upgrade() const { return upgrade_; }
  // The last head was HTTP/1.0.
  bool http10() const { return http10_; }

  // 400, 413 (a head declaring a body over the limit is not an error; the
  // body is discarded and the request tagged), 414 or 431.
  int error_status() const { return error_status_; }
  const std::string& error_text() const { return error_text_; }

 private:
  static int on_message_begin(http_parser* p);
  static int on_url(http_parser* p, const char* at, std::size_t n);
  static int on_header_field(http_parser* p, const char* at, std::size_t n);
  static int on_header_value(http_parser* p, const char* at, std::size_t n);
  static int on_headers_complete(http_parser* p);
  static int on_body(http_parser* p, const char* at, std::size_t n);
  static int on_message_complete(http_parser* p);

  int fail(int status, std::string text);
  void reset_message();

  HeadLimits limits_;
  http_parser parser_{};
  http_parser_settings settings_{};
  std::shared_ptr<Request> request_;
  std::size_t head_bytes_ = 0;
  bool in_value_ = false;  // the last header callback was a value
  bool in_message_ = false;
  bool head_done_ = false;
  bool message_done_ = false;
  bool keep_alive_ = true;
  bool expects_continue_ = false;
  bool upgrade_ = false;
  bool http10_ = false;
  bool chunked_ = false;
  bool allowance_passed_ = false;
  uint64_t body_allowance_ = UINT64_MAX;
  std::optional<uint64_t> declared_length_;
  int error_status_ = 0;
  std::string error_text_;
};

}  // namespace ostrel
