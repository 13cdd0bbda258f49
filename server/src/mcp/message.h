// The pieces of an MCP message that come from outside, read without any
// state: the three members of a JSON-RPC message and the string arguments
// of a tool.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace ostrel
