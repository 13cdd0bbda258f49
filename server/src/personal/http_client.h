// The one HTTP client of the personal mode (error-report service, update
// feed, update package), on libcurl: a handle per call, certificate checks
// always on, at most 10 redirects between http and https (never from https
// back to http), and every status handed back to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

struct HttpClientOptions {
  // The whole request, from the name lookup to the end of the body.
  std::chrono::milliseconds total_timeout{std::chrono::seconds(15)};
  // When set: connecting and the reply head must come within this time,
  // and the body may then take up to `total_timeout` as long as no
  // `stall_timeout` passes without a byte.
  std::optional<std::chrono::milliseconds> head_timeout;
  std::chrono::milliseconds stall_timeout{0};
  // Longer bodies end the reading as failed.
  std::size_t max_body = std::size_t{1} << 20;
  // Largest piece handed to the body sink (0: libcurl's default).
  std::size_t piece_size = 0;
  // A non-2xx reply ends at its head: its body is not read.
  bool skip_error_body = false;
  // Only tests set these: a CA file to trust, and no other change.
  std::string ca_file;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::string body;
  std::string content_type;
};

// The outcome of one request.
struct HttpOutcome {
  // A reply head arrived (the final one, after redirects).
  bool replied = false;
  long status = 0;
  // The final reply's content-length when it reads as a decimal u64.
  std::optional<uint64_t> content_length;
  // The body, when no sink was given.
  std::string body;
  // The body arrived whole within the limits.
  bool body_complete = false;
  // libcurl's text of what failed, for the console and tests.
  std::string failure;
};

// Takes each piece of the body, with what is known of the reply so far
// (status, content-length); false stops the reading as failed.
using BodySink = std::function<bool(std::string_view piece, const HttpOutcome& reply)>;

// Once per process, before any thread uses the client.
void init_http_client();

HttpOutcome http_request(const HttpRequest& request, const HttpClientOptions& options = {},
                         const BodySink& sink = nullptr);

// "+"? digits, as an unsigned 64-bit number.
std::optional<uint64_t> parse_content_length(std::string_view value);

}  // namespace ostrel
