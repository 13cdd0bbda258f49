// The small JSON forms replies are built from: enum names, pieces of the
// masked view, page boxes, pairs and plain strings. 32-bit floats are
// written as the 64-bit number of the same value, and as null when they
// are infinite or not a number.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "mask/mapping.h"
#include "records/arguments.h"
#include "records/enums_json.h"

namespace ostrel {

// {"kind": name or null, "placeholder": text or null, "text": text}
nlohmann::json write_segment_to_value(const Segment& segment);
nlohmann::json write_f32_to_value(float f);
nlohmann::json write_box_to_value(const Box& box);
nlohmann::json write_labelled_box_to_value(std::string_view label, const Box& box);
nlohmann::json write_page_box_to_value(std::size_t page, const Box& box);
nlohmann::json write_string_pair_to_value(std::string_view first, std::string_view second);
nlohmann::json write_name_count_pair_to_value(std::string_view name, std::size_t count);
nlohmann::json write_float_pair_to_value(float first, float second);
nlohmann::json write_number_string_pair_to_value(std::size_t number, std::string_view text);
nlohmann::json write_str_to_value(std::string_view text);

}  // namespace ostrel
