// The routes of the browser front end: the index page and the add-in
// manifest (both rewritten on the way out), the command, upload and event
// routes, and the static files of the shim folder ("/_web") and of the web
// folder (everything else).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sessions/state.h"
#include "transport/http.h"

namespace ostrel {

Router web_router(const StatePtr& state);

// The session id the login guard put on the request. None (after a 500
// reply) when the request passed the guard untouched.
std::optional<std::string> extract_sid(const Request& request, const Responder& respond);

// extract_sid for the command, upload and event routes, after the
// cross-site refusal (403).
std::optional<std::string> browser_request_sid(const Request& request, const Responder& respond);

void serve_index_page(const StatePtr& state, RequestPtr request, Responder respond);
void serve_addin_manifest(const StatePtr& state, RequestPtr request, Responder respond);

// The index page with the server's scripts before its first main-script
// tag (the personal-mode flag first, then the shim); unchanged without one.
std::string rewrite_index_page(std::string page, bool personal);
// The manifest with every "__BASE__" replaced by the XML-escaped
// "{scheme}://{host}" of the request.
std::string rewrite_manifest(std::string text, const Request& request);
std::string manifest_base(const Request& request);

}  // namespace ostrel
