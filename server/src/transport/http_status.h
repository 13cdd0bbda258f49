// The standard reason phrases of HTTP status codes (100 to 511).
#pragma once

namespace ostrel {

// The phrase of a registered code, or null.
const char* standard_reason_phrase(int status);

}  // namespace ostrel
