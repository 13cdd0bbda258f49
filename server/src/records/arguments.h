// Command arguments read from parsed JSON values: spans, manual boxes,
// character ranges, page numbers, widths, integer lists and floats.
// Reading checks shapes and number ranges only, never positions against a
// text or a document.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"

namespace ostrel {

// Left, top, right and bottom edge as fractions of the page.
using Box = std::array<float, 4>;

struct ManualBox {
  std::size_t page = 0;
  Box box{};

  friend bool operator==(const ManualBox&, const ManualBox&) = default;
};

// Character positions, end exclusive; start may follow end.
using CharRange = std::pair<std::size_t, std::size_t>;

Result<std::vector<Span>> read_span_list_from_value(const nlohmann::json& value);

Result<std::vector<ManualBox>> read_manual_box_list_from_value(const nlohmann::json& value);

Result<std::vector<CharRange>> read_range_list_from_value(const nlohmann::json& value);

Result<std::size_t> read_usize_from_value(const nlohmann::json& value);
Result<uint32_t> read_u32_from_value(const nlohmann::json& value);
Result<int64_t> read_i64_from_value(const nlohmann::json& value);
// Any number, narrowed to the nearest 32-bit float (infinite beyond range).
Result<float> read_f32_from_value(const nlohmann::json& value);

// Conversions that never have undefined behaviour: a double to the nearest
// float (infinite beyond the float range), and a double to an unsigned
// integer type by saturation (NaN and anything below 0 give 0, anything
// beyond the maximum gives the maximum, fractions are cut off).
float narrow_to_f32(double d);
uint64_t saturating_u64(double d, uint64_t max = UINT64_MAX);

}  // namespace ostrel
