#include "web/command_endpoint.h"

#include "jobs/pool_task.h"
#include "records/reader_text_zh.h"
#include "records/requests.h"
#include "transport/intake.h"
#include "web/request_session.h"
#include "web/session_stamp.h"
#include "web/web_replies.h"

namespace ostrel {

namespace {

// What a command holds at its peak per byte of its body, counted against
// the admission's cap like the REST API's text work.
constexpr std::size_t kCommandWorkPerBodyByte = 8;

Response command_reply(const CommandResult& result) {
  if (!result.ok()) return error_reply(result.error().plain());
  return json_reply(result.value());
}

// The body as the command's arguments, or the intake's refusal.
std::optional<nlohmann::json> read_arguments(Request& request, Response& refusal) {
  auto parsed = read_value_from_body(request.body);
  request.body = {};
  std::string().swap(request.owned_body);
  request.body_owner.reset();
  if (!parsed.ok()) {
    refusal = parsed.error().is_syntax() ? json_syntax_refusal(body_error_zh(parsed.error()))
                                         : json_shape_refusal(body_error_zh(parsed.error()));
    return std::nullopt;
  }
  return std::move(parsed).value();
}

}  // namespace

Admission::Lane command_lane(const CommandTable& commands, std::string_view command,
                             uint64_t body_bytes) {
  return admission_lane(commands.lane(command), body_bytes);
}

void handle_cmd(const StatePtr& state, RequestPtr request, Responder respond) {
  auto sid = browser_request_sid(*request, respond);
  if (!sid) return;
  // No Content-Type: null arguments, and the body is not read.
  const bool has_body = request->header("Content-Type").has_value();
  if (has_body) {
    if (auto refusal = json_intake_refusal(*request)) {
      respond(std::move(*refusal));
      return;
    }
  }
  SessionPtr session = session_for(*state, *sid);
  if (auto refusal = lost_session_refusal(*request, *session)) {
    respond(std::move(*refusal));
    return;
  }
  const std::size_t body_bytes = has_body ? request->body.size() : 0;
  // A command follows its page: stopped once the page has gone, bounded
  // in time and pages like any other request's work.
  auto work = [state, session, request, has_body]() -> Response {
    nlohmann::json args;
    if (has_body) {
      Response refusal;
      auto read = read_arguments(*request, refusal);
      if (!read) return refusal;
      args = std::move(*read);
    }
    CommandResult result =
        state->commands.run(request->route_param, CommandCall{state, session, args});
    Response reply = command_reply(result);
    add_session_headers(reply, *session);
    return reply;
  };
  run_pool_task(
      state->blocking.get(), std::move(respond),
      {.work = std::move(work),
       .failed = task_failure_reply,
       .body_bytes = body_bytes,
       .work_per_body_byte = kCommandWorkPerBodyByte,
       .bounds = job_bounds(state->config, *request,
                            command_lane(state->commands, request->route_param, body_bytes))});
}

}  // namespace ostrel
