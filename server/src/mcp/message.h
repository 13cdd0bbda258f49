// The pieces of an MCP request that come from outside, read without any
// state: the three members of a JSON-RPC message, the session-id header,
// the base address of links and the strict Base64 of file contents.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "main/http.h"

namespace ostrel {

// The members a message is read for. A body that is not an object has
// none of them.
struct McpMessage {
  std::optional<nlohmann::json> id;  // absent: a notification
  std::string method;                // empty unless a JSON string
  nlohmann::json params;             // null when absent
};

// Takes the members out of `body`.
McpMessage read_mcp_message(nlohmann::json body);

// The string member `name` of an object value; none for anything else.
std::optional<std::string_view> string_member(const nlohmann::json& value, std::string_view name);

// 32 hexadecimal digits of either case, as sent.
bool is_session_id(std::string_view value);

// The session id a request names in `mcp-session-id`, or none when it
// names none that can be used.
std::optional<std::string> requested_session_id(const Request& request);

// "{scheme}://{host}" from the first Host and x-forwarded-proto headers,
// "http" and "localhost:8080" when they are missing or not header text.
std::string base_address(const Request& request);

// Standard Base64 (A-Z a-z 0-9 + /, "=" padding where it belongs, spare
// bits zero) after Unicode white space is trimmed from both ends; nothing
// else may occur in it. None when the text is not such Base64.
std::optional<std::string> decode_strict_base64(std::string_view text);

}  // namespace ostrel
