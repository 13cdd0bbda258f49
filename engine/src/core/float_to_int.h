// Page geometry comes as floats from the file; every conversion to a pixel or
// device integer goes through here so hostile sizes saturate instead of
// overflowing.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

namespace ostrel {

// Nearest integer (halves away from zero), clamped to int; NaN gives 0.
inline int round_to_int(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}

}  // namespace ostrel

namespace ostrel {

// Truncated toward zero, saturating at 0 and at 2^32 - 1; NaN gives 0.
inline uint32_t saturate_to_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

// Truncated toward zero, saturating at the int32 range; NaN gives 0.
inline int32_t saturate_to_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace ostrel
