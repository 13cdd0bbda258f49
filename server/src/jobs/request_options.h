// What a request's options (REST API and MCP alike) stand for as the
// settings an engine job is configured from.
#pragma once

#include "core/error.h"
#include "records/requests.h"
#include "records/settings.h"

namespace ostrel {

// The settings a request's options stand for: the scheme's disabled kinds
// and default style, the style asked for, the whitelist joined into lines
// and the custom rules. Fails for an unknown scheme id and for a custom
// rule that does not compile.
Result<Settings> settings_from_opts(const Opts& opts);

}  // namespace ostrel
