// IEEE total order of floats, for comparisons that must stay consistent when
// a model hands back NaN or negative zero.
#pragma once

#include <bit>
#include <cstdint>

namespace ostrel {

// A signed integer key that sorts floats in IEEE total order.
constexpr int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<int32_t>(f);
  return bits < 0 ? bits ^ INT32_MAX : bits;
}

}  // namespace ostrel
