/*
 * Refuses requests whose stamp names an earlier Session and tags replies with the current stamp
 * and mapping size. The refusal is built with add_session_headers, so it hands the page the new
 * stamp.
 */
#include "web/session_stamp.h"

#include <mutex>
#include <string>

#include "web/web_replies.h"

namespace ostrel {

std::optional<Response> lost_session_refusal(const Request& request, Session& session) {
  auto named = request.header(kSessionStampHeader);
  // A request with no stamp or an empty one is let through, as is one naming this session's stamp.
  if (!named || named->empty() || *named == session.stamp) return std::nullopt;
  Response refusal = error_reply(kSessionLost);
  refusal.status = 409;
  add_session_headers(refusal, session);
  return refusal;
}

void add_session_headers(Response& response, Session& session) {
  std::size_t count = 0;
  {
    // Only the size is read under the lock; the headers are set after it is released.
    std::lock_guard lock(session.mutex);
    count = session.state.mapping.entries.size();
  }
  response.set_header(std::string(kSessionStampHeader), session.stamp);
  response.set_header(std::string(kMappingCountHeader), std::to_string(count));
}

}  // namespace ostrel
