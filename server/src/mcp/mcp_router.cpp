#include "mcp/mcp_router.h"

#include <memory>
#include <mutex>
#include <optional>

#include "jobs/pool_task.h"
#include "mcp/message.h"
#include "records/json_error.h"
#include "records/requests.h"
#include "sessions/login.h"
#include "transport/intake.h"

namespace ostrel {

namespace {

using json = nlohmann::json;

// What a request holds at its peak per byte of its body: the body, the
// parsed message, the decoded file, the document and the masked copy.
constexpr std::size_t kWorkPerBodyByte = 8;

constexpr std::string_view kInstructions =
    "处理用户的材料前，先用 mask_text 或 mask_file 脱敏，之后只使用脱敏后的内容；"
    "完成后用 restore_text 生成还原链接交给用户。不要试图猜测占位符对应的原文。";

// The tools whose work is a text sent in the call.
constexpr std::string_view kTextTools[] = {"mask_text", "restore_text"};

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The id of a request, once its body is read; the failure reply of a task
// that ended abnormally echoes it.
struct IdSlot {
  std::mutex mutex;
  json id;
};

Response rpc_response(std::string body, const std::optional<std::string>& new_session_id) {
  Response r = json_response(200, std::move(body));
  if (new_session_id) r.set_header("mcp-session-id", *new_session_id);
  return r;
}

}  // namespace

std::optional<std::string> requested_session_id(const Request& request) {
  auto value = request.header("mcp-session-id");
  if (!value || !is_visible_header_text(*value) || !is_session_id(*value)) return std::nullopt;
  return std::string(*value);
}

std::string base_address(const Request& request) {
  auto host = request.header("Host");
  auto scheme = request.header("x-forwarded-proto");
  std::string out = scheme && is_visible_header_text(*scheme) ? std::string(*scheme) : "http";
  out += "://";
  out += host && is_visible_header_text(*host) ? std::string(*host) : "localhost:8080";
  return out;
}

json initialize_result(const json& params) {
  json result = json::object();
  result["capabilities"] = json{{"tools", json::object()}};
  result["instructions"] = std::string(kInstructions);
  auto version = string_member(params, "protocolVersion");
  result["protocolVersion"] = std::string(version.value_or(kMcpProtocolVersion));
  result["serverInfo"] =
      json{{"name", "ostrel-reredizevid"}, {"title", "Veskor"}, {"version", "0.1.0"}};
  return result;
}

DispatchOutcome mcp_dispatch(const McpContext& context, std::string_view session_id,
                             std::string_view method, const json& params, std::string_view base) {
  if (method == "initialize") return initialize_result(params);
  if (method == "ping") return json::object();
  if (method == "tools/list") return json{{"tools", mcp_tool_list()}};
  if (method == "tools/call") return mcp_tool_call(context, session_id, params, base);
  return RpcError{-32601, "不支持的方法：" + clip_echo(method)};
}

std::string rpc_reply_json(const json& id, const DispatchOutcome& outcome) {
  json reply = json::object();
  if (const auto* error = std::get_if<RpcError>(&outcome)) {
    reply["error"] = json{{"code", error->code}, {"message", error->message}};
  } else {
    reply["result"] = std::get<json>(outcome);
  }
  reply["id"] = id;
  reply["jsonrpc"] = "2.0";
  return dump(reply);
}

Layer mcp_token_guard(StatePtr state) {
  return [state](RequestPtr req, Responder respond, const Handler& next) {
    const auto& token = state->config.token;
    if (token && !bearer_token_accepted(*req, *token)) {
      respond(text_response(401, "令牌不对"));
      return;
    }
    next(std::move(req), std::move(respond));
  };
}

Response reject_mcp_get() {
  return text_response(405, "MCP 只接受 POST");
}

void handle_mcp_post(const McpContext& context, RequestPtr request, Responder respond) {
  if (auto refusal = json_intake_refusal(*request)) {
    respond(std::move(*refusal));
    return;
  }
  std::optional<std::string> new_session_id;
  std::string session_id;
  if (auto sent = requested_session_id(*request)) {
    session_id = std::move(*sent);
  } else {
    session_id = random_hex();
    new_session_id = session_id;
  }
  std::string base = base_address(*request);
  const std::size_t body_bytes = request->body.size();
  // A body small enough for the text lane is parsed here, so that a text
  // tool's call takes that lane; a body that small parses in a moment.
  auto parsed = std::make_shared<std::optional<json>>();
  Admission::Lane lane = Admission::Lane::Main;
  if (text_request_lane(body_bytes) == Admission::Lane::Small) {
    if (auto body = read_value_from_body(request->body); body.ok()) {
      lane = mcp_call_lane(body.value(), body_bytes);
      *parsed = std::move(body).value();
    }
  }
  const JobBounds bounds = job_bounds(context.state->config, *request, lane);
  auto id_slot = std::make_shared<IdSlot>();

  // A larger body is parsed on the blocking thread, after the admission let
  // it in: a large file call never holds up an asynchronous worker.
  auto task = [context, request, session_id, new_session_id, base, id_slot, parsed]() -> Response {
    BodyResult<json> body = parsed->has_value() ? BodyResult<json>(std::move(**parsed))
                                                : read_value_from_body(request->body);
    parsed->reset();
    request->body = {};
    std::string().swap(request->owned_body);
    request->body_owner.reset();
    if (!body.ok()) return json_syntax_refusal(fmt_body_error(body.error()));
    McpMessage message = read_mcp_message(std::move(body).value());
    // A notification (or anything that is not one request) is not run and
    // keeps no new session id.
    if (!message.id) {
      Response accepted;
      accepted.status = 202;
      return accepted;
    }
    {
      std::lock_guard lock(id_slot->mutex);
      id_slot->id = *message.id;
    }
    DispatchOutcome outcome =
        mcp_dispatch(context, session_id, message.method, message.params, base);
    return rpc_response(rpc_reply_json(*message.id, outcome), new_session_id);
  };
  auto failed = [new_session_id, id_slot](uint64_t task_id, bool cancelled,
                                          std::string_view reason) -> Response {
    json id;
    {
      std::lock_guard lock(id_slot->mutex);
      id = id_slot->id;
    }
    RpcError error{-32603, task_failure_text(task_id, cancelled, reason)};
    return rpc_response(rpc_reply_json(id, error), new_session_id);
  };
  run_pool_task(context.state->blocking.get(), std::move(respond),
                {.work = std::move(task),
                 .failed = std::move(failed),
                 .body_bytes = body_bytes,
                 .work_per_body_byte = kWorkPerBodyByte,
                 .bounds = bounds});
}

Admission::Lane mcp_call_lane(const json& body, uint64_t body_bytes) {
  if (string_member(body, "method") != "tools/call") return Admission::Lane::Main;
  const json* params = body.is_object() && body.contains("params") ? &body.at("params") : nullptr;
  const auto name = params ? string_member(*params, "name") : std::nullopt;
  for (std::string_view tool : kTextTools) {
    if (name == tool) return text_request_lane(body_bytes);
  }
  return Admission::Lane::Main;
}

Admission::Lane mcp_body_lane(const Request& head, uint64_t body_bytes) {
  return head.path == "/mcp" ? text_request_lane(body_bytes) : Admission::Lane::Main;
}

Router mcp_router(McpContext context) {
  Router r;
  r.add("POST", "/mcp", [context](RequestPtr req, Responder respond) {
    handle_mcp_post(context, std::move(req), std::move(respond));
  });
  r.add("GET", "/mcp", [](RequestPtr, Responder respond) { respond(reject_mcp_get()); });
  r.route_layer(mcp_token_guard(context.state));
  return r;
}

}  // namespace ostrel
