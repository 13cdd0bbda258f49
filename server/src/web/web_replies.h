// The replies every browser route shares: a JSON value with status 200, an
// error object with status 400, and the refusal of requests sent from
// other sites. Every body is a JSON value dumped with invalid UTF-8
// replaced, so no reply is ever assembled by hand or fails to be written.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "transport/http.h"

namespace ostrel {

// The compact form of `value`; invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const nlohmann::json& value);

Response json_reply(const nlohmann::json& value);
// 400 {"error": text}
Response error_reply(std::string_view text);
// The error of a command or upload that did not finish: "处理失败：" and
// the failure's message, or "任务已取消".
Response task_failure_reply(uint64_t task_id, bool cancelled, std::string_view reason);
// The same text as the 500 of a file read on the pool (a static file, the
// page, the add-in manifest), whose reader wants no JSON.
Response file_task_failure(uint64_t task_id, bool cancelled, std::string_view reason);

// 403 for a command, upload or event request that a page of another site
// made the browser send (see is_cross_site_request).
std::optional<Response> cross_site_refusal(const Request& request);

// True when the request comes from another site: Sec-Fetch-Site is present
// and neither "same-origin" nor "none"; or it is absent and an Origin
// header (also "null") names a host[:port] other than Host and
// X-Forwarded-Host, default ports dropped. Requests with neither header
// (programs, curl) are not refused.
bool is_cross_site_request(const Request& request);

}  // namespace ostrel
