// The page's hold on its session. Every command and upload reply carries
// the stamp of the Session object that answered and the size of its
// mapping table; the page sends the stamp it holds back with each request.
// After a restart or an expiry the same cookie names a new, empty Session:
// a request that still names the old stamp is refused rather than masked or
// restored with a mapping table the page never saw.
#pragma once

#include <optional>
#include <string_view>

#include "sessions/state.h"
#include "transport/http.h"

namespace ostrel {

inline constexpr std::string_view kSessionStampHeader = "X-Ostrel-Session";
inline constexpr std::string_view kMappingCountHeader = "X-Ostrel-Mapping";
inline constexpr std::string_view kSessionLost =
    "服务器上的会话已经结束（服务器重启过，或闲置太久），之前的映射表已不在服务器上，"
    "请导入当时保存的映射表文件后再还原。";

// 409 with kSessionLost (and the new stamp) when the request names a stamp
// other than the session's; none when it names this one or none at all.
std::optional<Response> lost_session_refusal(const Request& request, Session& session);

// The stamp and the mapping table's size; takes the session's state lock,
// which the caller must not hold.
void add_session_headers(Response& response, Session& session);

}  // namespace ostrel
