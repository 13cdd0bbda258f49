// How request bodies are taken in before a handler sees them, and the plain
// replies the page and MCP give when that fails, in Chinese like every other
// message of theirs; the reader's detail (where and what) follows a colon.
// The REST API words the same refusals as its clients expect
// (api/api_intake.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "transport/http.h"

namespace ostrel {

inline constexpr std::size_t kBodyLimit = 209'715'200;
// The 413 text of a body over kBodyLimit.
inline constexpr std::string_view kBodyTooLargeText = "请求体太大：一次最多 200 MB";

// application/json or application/<anything>+json, parameters allowed.
bool is_json_content_type(std::string_view value);

// The 415 or 413 reply when a JSON route cannot take this request's body.
std::optional<Response> json_intake_refusal(const Request& request);
// 400 for a body that is not one well-formed JSON document.
Response json_syntax_refusal(std::string_view reader_text);
// 422 for well-formed JSON of the wrong shape.
Response json_shape_refusal(std::string_view reader_text);

// The 400 reply when a multipart route lacks multipart/form-data with a
// boundary.
std::optional<Response> multipart_intake_refusal(const Request& request);

}  // namespace ostrel
