#include "transport/route_policy.h"

#include <array>

namespace ostrel {

namespace {

using G = RouteGuard;

// guard, answers too large, cross-site refused, text lane, 401 without login
constexpr std::array<RoutePolicy, 16> kPolicies{{
    {"/api/v1/detect", G::Token, true, true, true},
    {"/api/v1/mask", G::Token, true, true, true},
    {"/api/v1/restore", G::Token, true, true, true},
    {"/api/v1/", G::Token, true, true},
    {"/mcp", G::Token, true, true, true},
    {"/api/cmd/detect", G::Login, false, false, true, true},
    {"/api/cmd/preview", G::Login, false, false, true, true},
    {"/api/cmd/commit", G::Login, false, false, true, true},
    {"/api/cmd/restore", G::Login, false, false, true, true},
    {"/api/upload/", G::Login, true, false, false, true},
    {"/api/", G::Login, false, false, false, true},
    {"/healthz", G::Open, false, false},
    {"/r/", G::Open, false, false},
    {"/_web/addin/", G::Open, false, false},
    {"/addin/", G::Open, false, false},
    {"", G::Login, false, false},
}};

bool names(std::string_view row, std::string_view path) {
  if (row.empty()) return true;
  return row.ends_with('/') ? path.starts_with(row) : path == row;
}

}  // namespace

const RoutePolicy& route_policy(std::string_view path) {
  for (const RoutePolicy& row : kPolicies) {
    if (names(row.path, path)) return row;
  }
  return kPolicies.back();
}

}  // namespace ostrel
