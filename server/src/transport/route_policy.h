// What the layers in front of every router do with a request, by its path:
// one row a group of routes (a path, or every path under a prefix). The
// login guard, the body limit and the cross-site check read the rows
// instead of testing paths of their own.
#pragma once

#include <cstdint>
#include <string_view>

namespace ostrel {

enum class RouteGuard : uint8_t {
  Login,  // the browser's session and, when set, its password
  Token,  // the API's bearer token, checked by the route's own router
  Open,   // neither: the health check, result links (their own key), the add-in's files
};

struct RoutePolicy {
  std::string_view path;  // exact, or a prefix when it ends with '/'; empty: the rest
  RouteGuard guard;
  // The route refuses a body over the limit itself, in its own form (JSON
  // for the API and MCP, the upload's message), after its guard; any other
  // gets the plain 413 before its handler.
  bool answers_too_large;
  // A request that a page of another site made a browser send is refused
  // in front of the route (the browser routes check their own).
  bool cross_site_refused;
  // A body up to 1 MB waits in the admission's text reserve, never behind
  // files: the text routes of REST, the browser's text commands, MCP (whose
  // tool is not known before the body is read).
  bool text_lane = false;
  // Without a login a Login route answers 401 "请先登录" (the page's own
  // requests) instead of sending the browser to the login page.
  bool unauthorized_without_login = false;
};

// The row of a path: the first that names it, else the last (the rest).
const RoutePolicy& route_policy(std::string_view path);

}  // namespace ostrel
