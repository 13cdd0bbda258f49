#include "mcp/message.h"

#include <sodium.h>

#include <cctype>

#include "text/text_helpers.h"

namespace ostrel {

std::optional<std::string_view> string_member(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

McpMessage read_mcp_message(nlohmann::json body) {
  McpMessage message;
  if (!body.is_object()) return message;
  if (auto it = body.find("id"); it != body.end()) message.id = std::move(*it);
  if (auto method = string_member(body, "method")) message.method = std::string(*method);
  if (auto it = body.find("params"); it != body.end()) message.params = std::move(*it);
  return message;
}

bool is_session_id(std::string_view value) {
  if (value.size() != 32) return false;
  for (char c : value) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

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

std::optional<std::string> decode_strict_base64(std::string_view text) {
  text = trim_whitespace(text);
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No ignored characters, the padded original alphabet, and the whole
  // text consumed: anything else is refused.
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                             text.data(), text.size(), nullptr, &length, &end,
                             sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0 || end != text.data() + text.size()) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

}  // namespace ostrel
