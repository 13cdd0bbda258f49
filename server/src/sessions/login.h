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
#include "transport/cookies.h"
#include "transport/http.h"

namespace ostrel {

class LoginThrottle;

inline constexpr std::chrono::milliseconds kWrongPasswordDelay{800};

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
