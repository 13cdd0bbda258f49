// Request options and the scheme list of the REST API.
#pragma once

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/schemes.h"
#include "records/requests.h"
#include "records/settings.h"
#include "transport/http.h"

namespace ostrel {

// The settings a request's options stand for: the scheme's disabled kinds
// and default style, the style asked for, the whitelist joined into lines
// and the custom rules. Fails only for an unknown scheme id.
Result<Settings> settings_from_opts(const Opts& opts);

nlohmann::json scheme_item_json(const Scheme& scheme);
// GET /api/v1/schemes: the nine built-in schemes; needs no engine.
void handle_schemes(RequestPtr request, Responder respond);

}  // namespace ostrel
