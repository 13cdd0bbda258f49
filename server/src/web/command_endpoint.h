// POST /api/cmd/{name}: the one route through which the browser runs every
// command that is not an upload. The arguments are the JSON body (null
// without a Content-Type); the command runs on the pool for blocking work
// and answers 200 with its JSON value or 400 with {"error": text}.
#pragma once

#include <cstdint>
#include <string_view>

#include "pool/admission.h"
#include "sessions/commands.h"
#include "sessions/state.h"
#include "transport/http.h"

namespace ostrel {

// Runs the command the route names from the state's command table.
void handle_cmd(const StatePtr& state, RequestPtr request, Responder respond);

// The lane of a command's body and work: the commands on text (detect,
// preview, commit, restore) take the text requests' lane, every other the
// main lane.
Admission::Lane command_lane(std::string_view command, uint64_t body_bytes);

// The same for a request before its body is read: the browser's text
// commands' small bodies have the reserve; the main lane for any other path.
Admission::Lane command_body_lane(const Request& head, uint64_t body_bytes);

}  // namespace ostrel
