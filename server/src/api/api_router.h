// The REST API under /api/v1/: its routes, the bearer-token guard and the
// one convention by which every failure becomes a reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "pool/admission.h"
#include "sessions/state.h"
#include "transport/http.h"

namespace ostrel {

// The six routes with the token guard as their route layer.
Router build_api_router(const StatePtr& state);

Layer api_token_guard(StatePtr state);

// 400 {"error": text} replies.
Response api_error(std::string_view text);
Response api_error_from_display(const Error& error);
// For a blocking task that did not finish: cancelled, or failed with the
// failure's message (empty when it had none).
Response api_error_from_join(uint64_t task_id, bool cancelled, std::string_view reason);
// 200 with a JSON value.
Response api_json(std::string json_text);

}  // namespace ostrel
