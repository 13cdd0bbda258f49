// Fuzz target for what an MCP request brings from outside: the JSON-RPC
// message read from a body, the tool arguments looked up in it, and the
// strict Base64 of a file's content. Besides "no crash, no hang, no leak"
// it checks that strict Base64 is canonical: whatever decodes encodes back
// to the very text that was decoded (trimmed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/base64.h"
#include "mcp/message.h"
#include "records/requests.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_base64(std::string_view text) {
  auto bytes = ostrel::decode_strict_base64(text);
  if (!bytes) return;
  std::string encoded;
  ostrel::append_base64(encoded, *bytes);
  check(encoded == ostrel::trim_whitespace(text));
}

// The tool's reading: what it takes is the strict form once the ASCII white
// space is out; what it refuses comes with a reason.
void check_wrapped_base64(std::string_view text) {
  std::string why;
  auto bytes = ostrel::decode_wrapped_base64(text, why);
  if (!bytes) {
    check(!why.empty() && ostrel::is_valid_utf8(why));
    return;
  }
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') compact += c;
  }
  std::string encoded;
  ostrel::append_base64(encoded, *bytes);
  check(encoded == compact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  check_base64(in);
  check_wrapped_base64(in);
  auto body = ostrel::read_value_from_body(in);
  if (!body.ok()) return 0;
  ostrel::McpMessage message = ostrel::read_mcp_message(std::move(body).value());
  const auto& params = message.params;
  (void)ostrel::string_member(params, "name");
  if (params.is_object()) {
    auto it = params.find("arguments");
    if (it != params.end()) {
      for (const char* name : {"text", "title", "filename", "scheme"}) {
        (void)ostrel::string_member(*it, name);
      }
      if (auto b64 = ostrel::string_member(*it, "content_base64")) {
        check_base64(*b64);
        check_wrapped_base64(*b64);
      }
    }
  }
  return 0;
}
