// Requests are served only for a host this server can vouch for, so that a
// web page under a foreign name that its owner made resolve to this server
// (DNS rebinding) reaches nothing: an IP literal, "localhost", this
// machine's own name, or a name configured in OSTREL_ALLOWED_HOSTS.
// X-Forwarded-Host counts only when OSTREL_TRUST_FORWARDED_HOST is set;
// otherwise it is taken out of every request before anyone reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "transport/http.h"

namespace ostrel {

struct HostPolicy {
  // Lower case, without ports; "." first stands for every name under it.
  std::vector<std::string> names;
  bool trust_forwarded_host = false;
};

// The configured names and this machine's own name (and its first label
// when the name has dots).
HostPolicy host_policy_from(const Config& config);

// True for a Host value (host[:port]) the policy vouches for.
bool host_is_vouched(const HostPolicy& policy, std::string_view host);

// The layer: 421 with a Chinese text for a host nobody vouches for; a
// request without any Host header, or an empty one (HTTP/1.0 programs),
// passes.
Layer host_guard(HostPolicy policy);

}  // namespace ostrel
