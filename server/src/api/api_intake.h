// What a program sending the REST API a body it cannot take is told. These
// are the texts and statuses API clients already match on, worded as HTTP
// frameworks word them, so they stay in English and never change; the page
// and MCP say the same in Chinese (transport/intake.h).
#pragma once

#include <optional>
#include <string_view>

#include "records/json_error.h"
#include "transport/http.h"

namespace ostrel {

inline constexpr std::string_view kApiNotJson =
    "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kApiBufferFailed = "Failed to buffer the request body: ";
inline constexpr std::string_view kApiLengthLimit = "length limit exceeded";
inline constexpr std::string_view kApiNotParsed = "Failed to parse the request body as JSON";
inline constexpr std::string_view kApiNotShaped =
    "Failed to deserialize the JSON body into the target type: ";
inline constexpr std::string_view kApiBadBoundary =
    "Invalid `boundary` for `multipart/form-data` request";
inline constexpr std::string_view kApiFormUnreadable =
    "Error parsing `multipart/form-data` request";

// Plain-text 415 for a content type that is not JSON, 413 for a body over
// the limit; none when the body can be read.
std::optional<Response> api_json_intake_refusal(const Request& request);
// Plain-text 400 for broken JSON, 422 for JSON of the wrong shape, each
// followed by the reader's own text.
Response api_json_body_refusal(const JsonError& error);
// Plain-text 400 when the content type is not multipart/form-data with a
// boundary.
std::optional<Response> api_multipart_refusal(const Request& request);

}  // namespace ostrel
