// The text endpoints: detect, mask and restore plain text sent as JSON.
#pragma once

#include <cstddef>
#include <functional>

#include "jobs/pool_task.h"
#include "sessions/state.h"
#include "transport/http.h"

namespace ostrel {

void handle_detect(const StatePtr& state, RequestPtr request, Responder respond);
void handle_mask(const StatePtr& state, RequestPtr request, Responder respond);
// Needs no engine: runs in the handler itself, unless the body is over 1 MB;
// then on the pool for blocking work like the others.
void handle_restore(const StatePtr& state, RequestPtr request, Responder respond);

// Once read, the body is only the transport's copy of what the request's
// records now hold: giving it up at once halves what a large request keeps
// while it runs. The transport still has the request, for the reply's
// headers only.
void release_request_body(Request& request);

// Runs `task` on the pool for blocking work once the pool's admission lets
// in `body_bytes` × `work_per_body_byte`, and answers with its result; a
// task that throws or is cancelled answers through api_error_from_join.
// After a body over 1 MB the thread gives the freed memory back to the
// system. The work is bounded by `bounds` (its client, its time, pages).
void run_api_task(const StatePtr& state, Responder respond, std::size_t body_bytes,
                  std::size_t work_per_body_byte, const JobBounds& bounds,
                  std::function<Response()> task);

// The admission lane of a text request: small bodies use the reserve.
Admission::Lane text_lane(std::size_t body_bytes);

}  // namespace ostrel
