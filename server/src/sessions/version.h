// The versions the two editions show: on start-up, in the page's status,
// in error reports and against the update feed. The package scripts read
// the personal one from this file.
#pragma once

namespace ostrel {

inline constexpr const char* kPrivateVersion = "0.1.0";
inline constexpr const char* kPersonalVersion = "0.9.2";

}  // namespace ostrel
