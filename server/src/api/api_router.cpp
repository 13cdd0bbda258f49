#include "api/api_router.h"

#include <nlohmann/json.hpp>

#include "api/file_endpoints.h"
#include "api/options.h"
#include "api/text_endpoints.h"
#include "jobs/pool_task.h"
#include "text/text_helpers.h"

namespace ostrel {

namespace {

constexpr std::string_view kTokenRefused = "令牌不对：请求头需要 Authorization: Bearer <令牌>";

std::string error_json(std::string_view text) {
  nlohmann::json j = nlohmann::json::object();
  j["error"] = std::string(text);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Response api_error(std::string_view text) {
  return json_response(400, error_json(text));
}

Response api_error_from_display(const Error& error) {
  return api_error(error.plain());
}

Response api_error_from_join(uint64_t task_id, bool cancelled, std::string_view reason) {
  return api_error(task_failure_text(task_id, cancelled, reason));
}

Response api_json(std::string json_text) {
  return json_response(200, std::move(json_text));
}

Layer api_token_guard(StatePtr state) {
  return [state](RequestPtr req, Responder respond, const Handler& next) {
    const auto& token = state->config.token;
    if (token && !bearer_token_accepted(*req, *token)) {
      respond(json_response(401, error_json(kTokenRefused)));
      return;
    }
    next(std::move(req), std::move(respond));
  };
}

Router build_api_router(const StatePtr& state) {
  Router r;
  r.add("GET", "/api/v1/schemes", [](RequestPtr req, Responder respond) {
    handle_schemes(std::move(req), std::move(respond));
  });
  r.add("POST", "/api/v1/detect", [state](RequestPtr req, Responder respond) {
    handle_detect(state, std::move(req), std::move(respond));
  });
  r.add("POST", "/api/v1/mask", [state](RequestPtr req, Responder respond) {
    handle_mask(state, std::move(req), std::move(respond));
  });
  r.add("POST", "/api/v1/restore", [state](RequestPtr req, Responder respond) {
    handle_restore(state, std::move(req), std::move(respond));
  });
  r.add("POST", "/api/v1/mask-file", [state](RequestPtr req, Responder respond) {
    handle_mask_file(state, std::move(req), std::move(respond));
  });
  r.add("POST", "/api/v1/redact-file", [state](RequestPtr req, Responder respond) {
    handle_redact_file(state, std::move(req), std::move(respond));
  });
  r.route_layer(api_token_guard(state));
  return r;
}

}  // namespace ostrel
