#include "mcp/mcp_router.h"

#include <memory>
#include <mutex>
#include <optional>

#include "jobs/pool_task.h"
#include "mcp/message.h"
#include "mcp/result_links.h"
#include "records/json_error.h"
#include "records/reader_text_zh.h"
#include "records/requests.h"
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

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The id of a request, once its body is read; the failure reply of a task
// that ended abnormally echoes it.
struct IdSlot {
  std::mutex mutex;
  json id;
};

Response rpc_response(int status, std::string body,
                      const std::optional<std::string>& new_session_id = std::nullopt) {
  Response r = json_response(status, std::move(body));
  if (new_session_id) r.set_header("mcp-session-id", *new_session_id);
  return r;
}

std::string versions_text() {
  std::string out;
  for (std::string_view v : kMcpProtocolVersions) {
    if (!out.empty()) out += "、";
    out += v;
  }
  return out;
}

// The 404 of a session the server does not hold: the client starts a new
// one with initialize.
Response session_gone(const json& id) {
  return rpc_response(
      404, rpc_reply_json(
               id, RpcError{-32001,
                            "MCP 会话不存在或已结束（服务器重启过，或会话闲置太久）："
                            "请重新 initialize 开始新的会话。之前的占位符在新会话里无法还原。"}));
}

}  // namespace

std::optional<std::string> requested_session_id(const Request& request) {
  auto value = request.header("mcp-session-id");
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::optional<Response> protocol_version_refusal(const Request& request) {
  auto value = request.header("MCP-Protocol-Version");
  if (!value) return std::nullopt;
  for (std::string_view v : kMcpProtocolVersions) {
    if (*value == v) return std::nullopt;
  }
  return rpc_response(
      400, rpc_reply_json(nullptr, RpcError{-32000, "不支持的 MCP 协议版本：" + clip_echo(*value) +
                                                        "（支持 " + versions_text() + "）"}));
}

std::string negotiated_protocol_version(const json& params) {
  if (auto asked = string_member(params, "protocolVersion")) {
    for (std::string_view v : kMcpProtocolVersions) {
      if (*asked == v) return std::string(v);
    }
  }
  return std::string(kMcpProtocolVersion);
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
  result["protocolVersion"] = negotiated_protocol_version(params);
  result["serverInfo"] =
      json{{"name", "ostrel-reredizevid"}, {"title", "Veskor"}, {"version", "0.1.0"}};
  return result;
}

DispatchOutcome mcp_dispatch(const McpContext& context, McpSessionUse* session,
                             std::string_view method, const json& params, std::string_view base) {
  if (method == "initialize") return initialize_result(params);
  if (method == "ping") return json::object();
  if (method == "tools/list") return json{{"tools", mcp_tool_list()}};
  if (method == "tools/call") {
    if (!session) return RpcError{-32000, "缺少 mcp-session-id：请先用 initialize 开始会话"};
    return mcp_tool_call(context, *session, params, base);
  }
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
      Response refused = text_response(401, "令牌不对");
      // Says which scheme to use, so that a client does not go looking
      // for a sign-in service instead.
      refused.set_header("WWW-Authenticate", "Bearer");
      respond(std::move(refused));
      return;
    }
    next(std::move(req), std::move(respond));
  };
}

Response reject_mcp_get() {
  return text_response(405, "MCP 只接受 POST");
}

Response handle_mcp_delete(AppState& state, const Request& request) {
  if (auto refusal = protocol_version_refusal(request)) return std::move(*refusal);
  auto id = requested_session_id(request);
  if (!id) {
    return rpc_response(400, rpc_reply_json(nullptr, RpcError{-32000, "缺少 mcp-session-id"}));
  }
  if (!state.mcp_sessions.close(*id)) return session_gone(nullptr);
  Response ended;
  ended.status = 200;
  return ended;
}

void handle_mcp_post(const McpContext& context, RequestPtr request, Responder respond) {
  if (auto refusal = protocol_version_refusal(*request)) {
    respond(std::move(*refusal));
    return;
  }
  if (auto refusal = json_intake_refusal(*request)) {
    respond(std::move(*refusal));
    return;
  }
  std::optional<std::string> sent_id = requested_session_id(*request);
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
  auto task = [context, request, sent_id, base, id_slot, parsed]() -> Response {
    BodyResult<json> body = parsed->has_value() ? BodyResult<json>(std::move(**parsed))
                                                : read_value_from_body(request->body);
    parsed->reset();
    request->body = {};
    std::string().swap(request->owned_body);
    request->body_owner.reset();
    if (!body.ok()) return json_syntax_refusal(body_error_zh(body.error()));
    McpMessage message = read_mcp_message(std::move(body).value());
    McpSessions& sessions = context.state->mcp_sessions;
    if (message.id) {
      std::lock_guard lock(id_slot->mutex);
      id_slot->id = *message.id;
    }
    // initialize always opens a new session, whatever id came with it: a
    // client that starts over may still send the one that ended.
    if (message.id && message.method == "initialize") {
      std::string opened = sessions.open();
      return rpc_response(200, rpc_reply_json(*message.id, initialize_result(message.params)),
                          opened);
    }
    McpSessionUse session;
    if (sent_id) {
      session = sessions.use(*sent_id);
      if (!session) return session_gone(message.id.value_or(nullptr));
    }
    // A notification (or anything that is not one request) is not run.
    if (!message.id) {
      Response accepted;
      accepted.status = 202;
      return accepted;
    }
    DispatchOutcome outcome =
        mcp_dispatch(context, session ? &session : nullptr, message.method, message.params, base);
    // A tool call without a session is the client's mistake.
    const bool no_session = !session && message.method == "tools/call";
    return rpc_response(no_session ? 400 : 200, rpc_reply_json(*message.id, outcome));
  };
  auto failed = [id_slot](uint64_t task_id, bool cancelled, std::string_view reason) -> Response {
    json id;
    {
      std::lock_guard lock(id_slot->mutex);
      id = id_slot->id;
    }
    RpcError error{-32603, task_failure_text(task_id, cancelled, reason)};
    return rpc_response(200, rpc_reply_json(id, error));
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
  const auto lane = name ? mcp_tool_lane(*name) : std::nullopt;
  return admission_lane(lane.value_or(RouteLane::Main), body_bytes);
}

void add_mcp_route_policies(RoutePolicies& routes) {
  // Behind the bearer token; the endpoint answers a body over the limit in
  // JSON-RPC itself. Its body waits in the text reserve up to 1 MB, as the
  // tool is not known before it is read; the work then takes its tool's lane.
  routes.add("/mcp", {RouteGuard::Token, true, true, RouteLane::Text});
  routes.add(kResultLinkPrefix, kResultLinkPolicy);
}

Router mcp_router(McpContext context) {
  Router r;
  r.add("POST", "/mcp", [context](RequestPtr req, Responder respond) {
    handle_mcp_post(context, std::move(req), std::move(respond));
  });
  r.add("GET", "/mcp", [](RequestPtr, Responder respond) { respond(reject_mcp_get()); });
  r.add("DELETE", "/mcp", [state = context.state](RequestPtr req, Responder respond) {
    respond(handle_mcp_delete(*state, *req));
  });
  r.route_layer(mcp_token_guard(context.state));
  return r;
}

}  // namespace ostrel
