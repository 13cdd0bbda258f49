// Standard Base64 (the original alphabet, "=" padding, no line breaks), the
// one form every road of the server writes and reads: files in replies, the
// MCP file tool's contents, update packages and signatures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The length of the Base64 of `bytes` bytes.
std::size_t base64_size(std::size_t bytes);

// Appends the Base64 of `bytes` to `out`, written in place.
void append_base64(std::string& out, std::string_view bytes);

// Standard Base64 (A-Z a-z 0-9 + /, "=" padding where it belongs, spare
// bits zero) after Unicode white space is trimmed from both ends; nothing
// else may occur in it. None when the text is not such Base64.
std::optional<std::string> decode_strict_base64(std::string_view text);

// Base64 as tools write it for people: the strict form above with ASCII
// white space anywhere in it (the base64 command wraps lines at 76
// columns). None when it is not, with `why` saying in Chinese what is wrong
// and where.
std::optional<std::string> decode_wrapped_base64(std::string_view text, std::string& why);

}  // namespace ostrel
