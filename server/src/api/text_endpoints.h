// The text endpoints: detect, mask and restore plain text sent as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/kinds.h"
#include "main/http.h"
#include "main/state.h"

namespace ostrel {

void handle_detect(const StatePtr& state, RequestPtr request, Responder respond);
void handle_mask(const StatePtr& state, RequestPtr request, Responder respond);
// Needs no engine: runs in the handler itself.
void handle_restore(RequestPtr request, Responder respond);

// One span of a detect reply; `chars` are the text's characters.
nlohmann::json api_span_json(const Span& span, std::u32string_view chars);

// Runs `task` on the pool for blocking work and answers with its result; a
// task that throws or is cancelled answers through api_error_from_join.
void run_api_task(const StatePtr& state, Responder respond, std::function<Response()> task);

}  // namespace ostrel
