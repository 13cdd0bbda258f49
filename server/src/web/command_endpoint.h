// POST /api/cmd/{name}: the one route through which the browser runs every
// command that is not an upload. The arguments are the JSON body (null
// without a Content-Type); the command runs on the pool for blocking work
// and answers 200 with its JSON value or 400 with {"error": text}.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "sessions/state.h"
#include "transport/http.h"

namespace ostrel {

// A command's JSON value, or its user-facing error text (plain()).
using CommandResult = Result<nlohmann::json>;

CommandResult command_error(std::string text);

void handle_cmd(const StatePtr& state, RequestPtr request, Responder respond);

// The personal handler first (personal mode only), else web_dispatch.
CommandResult cmd_blocking_task(const StatePtr& state, const SessionPtr& session,
                                std::string_view name, const nlohmann::json& args);

// The personal mode's own commands (server/src/personal); none ("not
// mine") for every name it leaves to the general dispatcher.
std::optional<CommandResult> handle_personal_command(const StatePtr& state,
                                                     const SessionPtr& session,
                                                     std::string_view name,
                                                     const nlohmann::json& args);

}  // namespace ostrel
