// What one client may hold of the transport, and for how long.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "pool/admission.h"
#include "transport/http.h"
#include "transport/request_parser.h"

namespace ostrel {

// What one client may hold of the server, and for how long.
struct TransportLimits {
  // Open connections; a connection over this is closed as it arrives.
  std::size_t max_connections = 10'000;
  // Open connections served for one client address (an IPv6 /64). More
  // from it wait, unread, for one of these to close, up to
  // `max_waiting_per_client` of them for up to `client_wait`; then, and
  // beyond that many, they are answered 503 with Retry-After once their
  // head is read (or after ten seconds without one), however many come:
  // none is closed unanswered. One client thus never holds more than its
  // share of the work, and a refused connection costs a socket and a small
  // object (its head is looked through, not kept), all within
  // `max_connections`; one that opens a few too many (an agent host whose
  // calls all run at once, every user behind a proxy) sees its calls
  // served late or told to come back, never cut.
  std::size_t max_connections_per_client = 1'000;
  std::size_t max_waiting_per_client = 256;
  std::chrono::milliseconds client_wait{std::chrono::seconds(30)};
  // Requests read ahead of their replies on one connection.
  std::size_t max_pipelined = 16;
  // Waiting for the next request on a kept-alive connection.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
  // From the first byte of a request head to its end.
  std::chrono::milliseconds head_timeout{std::chrono::seconds(60)};
  // A body with no new byte for this long is given up.
  std::chrono::milliseconds body_stall_timeout{std::chrono::seconds(60)};
  // A whole body, however steadily it arrives.
  std::chrono::milliseconds body_timeout{std::chrono::minutes(10)};
  // A reply the client stops reading.
  std::chrono::milliseconds write_stall_timeout{std::chrono::seconds(60)};
  // Bodies up to this size are read as they come. A larger one is read only
  // once the blocking pool's admission let it in (a body of unknown length
  // once it passes this size, and again each time it doubles): its claim
  // counts against the same cap as the work on it, which takes the claim
  // over.
  std::size_t unclaimed_body = 64 * 1024;
  // A body's claim per byte of it: at least what the work on a body claims
  // per byte, so that the work never waits for room its body holds.
  std::size_t body_claim_per_byte = 8;
  // The admission's lane of a body, from its request's head and its length
  // so far (or declared); the main lane when unset.
  std::function<Admission::Lane(const Request& head, uint64_t body_bytes)> body_lane;
  // Waiting for the admission to let a body in; then the request is
  // refused with 503 and Retry-After.
  std::chrono::milliseconds admission_timeout{std::chrono::seconds(60)};
  // Pause after a failed accept (out of file descriptors and the like).
  std::chrono::milliseconds accept_backoff{std::chrono::milliseconds(100)};
  HeadLimits head;
};

}  // namespace ostrel
