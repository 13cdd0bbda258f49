#include "mcp/message.h"

#include <sodium.h>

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

namespace {

bool is_base64_text(std::string_view text) {
  for (unsigned char c : text) {
    bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || c == '=';
    if (!alphabet) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> decode_strict_base64(std::string_view text) {
  text = trim_whitespace(text);
  // The library's decoder takes bytes above 127 for alphabet characters;
  // they are refused here first.
  if (!is_base64_text(text)) return std::nullopt;
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No ignored characters, the padded original alphabet, and the whole
  // text consumed: anything else is refused.
  int rc =
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0 || end != text.data() + text.size()) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

}  // namespace ostrel
