// A small MCP client over the test server's plain HTTP connection, and a
// server whose file jobs are fakes (a .txt file is read as it is).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boot/tests/test_server.h"
#include "mcp/mcp_router.h"
#include "mcp/result_links.h"
#include "sessions/login.h"

namespace ostrel::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline nlohmann::json parse_json(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, false);
}

// Posts JSON-RPC messages under one session id, which an initialize before
// the first message opens.
template <typename Server>
class McpClient {
 public:
  explicit McpClient(Server& server, Headers headers = {})
      : server_(server), headers_(std::move(headers)) {}

  // Opens a new session, forgetting the one held.
  HttpReply initialize() {
    session_id.reset();
    HttpReply reply = server_.post_json(
        "/mcp",
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
        headers_);
    session_id = reply.header("mcp-session-id");
    return reply;
  }

  HttpReply post(const std::string& body, Headers extra = {}) {
    if (!session_id) initialize();
    Headers h = headers_;
    if (session_id) h.emplace_back("mcp-session-id", *session_id);
    for (auto& e : extra) h.push_back(std::move(e));
    return server_.post_json("/mcp", body, h);
  }

  nlohmann::json rpc(const std::string& method, nlohmann::json params = nullptr) {
    nlohmann::json message = {{"jsonrpc", "2.0"}, {"id", ++next_id_}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    return parse_json(post(message.dump()).body);
  }

  // The result of a tools/call.
  nlohmann::json call(const std::string& tool, nlohmann::json arguments) {
    return rpc("tools/call", {{"name", tool}, {"arguments", std::move(arguments)}})["result"];
  }

  std::optional<std::string> session_id;

 private:
  Server& server_;
  Headers headers_;
  int next_id_ = 0;
};

// The one text of a tool result.
inline std::string tool_text(const nlohmann::json& result) {
  return result["content"][0]["text"].get<std::string>();
}

// The link id in a tool's reply text: the 32 digits after "/r/".
inline std::string link_id_in(const std::string& text) {
  auto at = text.find("/r/");
  return at == std::string::npos ? std::string() : text.substr(at + 3, 32);
}

// Fake file jobs: a name ending in ".txt" is a plain-text document whose
// spans come from the real detection; "broken.txt" fails to load; other
// names fail as an unsupported type. The masked copy is named
// "{stem}（脱敏）.txt".
inline McpFileJobs fake_file_jobs() {
  McpFileJobs jobs;
  jobs.load_and_detect = [](EnginePool& pool, const Settings& settings, std::string_view dict,
                            std::string bytes, std::string_view name) -> Result<LoadedFile> {
    if (name == "broken.txt") return error_from_message("文件坏了：读不出文字");
    if (!name.ends_with(".txt")) return error_from_message("不支持的文件类型");
    LoadedFile file;
    file.doc.kind = FileKind::Text;
    file.doc.text = std::move(bytes);
    auto spans = detect_with_engine(pool, settings, dict, file.doc.text);
    if (!spans.ok()) return spans.error();
    file.spans = std::move(spans).value();
    return file;
  };
  jobs.masked_file_name = [](std::string_view name, const Document&) {
    return std::string(name.substr(0, name.size() - 4)) + "（脱敏）.txt";
  };
  return jobs;
}

// The MCP routes and the links on a loopback port, with the fake file jobs.
class FakeFilesServer {
 public:
  FakeFilesServer() {
    Config config;
    data_ = std::make_unique<TestDataFolder>(config);
    config.addr = "127.0.0.1:0";
    std::vector<Engine> engines;
    engines.push_back(new_engine(nullptr));
    http_ = std::make_unique<HttpServer>(2, TransportLimits{});
    state_ = build_state(config, std::move(engines), std::nullopt);
    state_->blocking = http_->blocking();
    Router router = mcp_router(McpContext{state_, fake_file_jobs()});
    Handler app = apply_layers({login_guard(state_, server_route_policies(*state_))},
                               with_result_links(state_, router.handler()));
    (void)http_->bind(state_->config.addr, std::move(app));
    http_->serve();
  }

  const StatePtr& state() const { return state_; }

  HttpReply request(std::string_view method, std::string_view path, const Headers& headers = {},
                    std::string_view body = {}) {
    Connection c(http_->port());
    if (!c.connected() || !c.send_all(build_request(method, path, headers, body))) return {};
    return c.read_reply();
  }

  HttpReply post_json(std::string_view path, std::string_view json, Headers headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    return request("POST", path, headers, json);
  }

 private:
  std::unique_ptr<TestDataFolder> data_;  // outlives the server
  std::unique_ptr<HttpServer> http_;
  StatePtr state_;
};

}  // namespace ostrel::testing
