// The login guard that ties browsers to sessions through the ot_sid cookie
// and keeps them out until they give the access password, and the small
// routes that belong to it: /healthz and /login.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/state.h"
#include "transport/http.h"

namespace ostrel {

class LoginThrottle;

// Runs `fn` after `delay` without blocking a thread; supplied by the
// transport (tests may run it at once).
using DelayFn = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

inline constexpr std::chrono::milliseconds kWrongPasswordDelay{800};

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

// The guard as a layer of the router.
Layer login_guard(StatePtr state);
// True for paths that pass the guard untouched.
bool login_guard_skips(std::string_view path);

std::string login_page(std::string_view error_snippet);

void handle_healthz(RequestPtr request, Responder respond);
void handle_login_page(RequestPtr request, Responder respond);
void handle_login(const StatePtr& state, LoginThrottle& throttle, RequestPtr request,
                  Responder respond);

// Adds "/healthz" and both "/login" routes; wrong passwords wait on
// `delay`, one client address at a time.
void add_login_routes(Router& router, StatePtr state, DelayFn delay);

}  // namespace ostrel
