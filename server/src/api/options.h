// The scheme list of the REST API.
#pragma once

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/schemes.h"
#include "records/requests.h"
#include "records/settings.h"
#include "transport/http.h"

namespace ostrel {

nlohmann::json scheme_item_json(const Scheme& scheme);
// GET /api/v1/schemes: the nine built-in schemes; needs no engine.
void handle_schemes(RequestPtr request, Responder respond);

}  // namespace ostrel
