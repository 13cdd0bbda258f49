// The session cookie "ot_sid" as the HTTP layer reads and writes it: a
// cookie header read piece by piece, the id's form, and the Set-Cookie that
// carries a newly issued id on whatever reply the request gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "transport/http.h"

namespace ostrel {

// Value of the first well-formed cookie piece named `name`, or none.
std::optional<std::string> read_cookie(const Request& request, std::string_view name);
bool is_session_id(std::string_view value);
void set_session_cookie(Response& response, std::string_view id, bool secure = false);
// True when a proxy in front says the request came over HTTPS
// (X-Forwarded-Proto: https): the session cookie then carries Secure.
bool came_over_https(const Request& request);
// The last step of every reply: carries a newly issued session id to the
// browser, whatever path produced the reply.
Response finish_response(const Request& request, Response response);

}  // namespace ostrel
