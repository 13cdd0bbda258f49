// POST /api/cmd/{name}: the one route through which the browser runs every
// command that is not an upload. The arguments are the JSON body (null
// without a Content-Type); the command runs on the pool for blocking work
// and answers 200 with its JSON value or 400 with {"error": text}.
#pragma once

#include "sessions/commands.h"
#include "sessions/state.h"
#include "transport/http.h"

namespace ostrel {

// Runs the command the route names from the state's command table.
void handle_cmd(const StatePtr& state, RequestPtr request, Responder respond);

}  // namespace ostrel
