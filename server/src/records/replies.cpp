/*
 * Builds the small JSON values that replies are assembled from. Each pair becomes a two-element
 * array, and sizes and counts are written as unsigned 64-bit numbers. All floats pass through
 * write_f32_to_value, so a box or float pair with an infinite or NaN coordinate carries null in
 * that slot while its other slots keep their numbers.
 */
#include "records/replies.h"

#include <cmath>

namespace ostrel {

using json = nlohmann::json;

json write_segment_to_value(const Segment& segment) {
  json out = json::object();
  // A kind number with no known kind is written as null instead of failing the reply.
  auto kind = kind_from_number(segment.kind);
  out["kind"] = kind ? write_kind_to_value(*kind) : json(nullptr);
  out["placeholder"] = segment.placeholder ? json(*segment.placeholder) : json(nullptr);
  out["text"] = segment.text;
  return out;
}

json write_f32_to_value(float f) {
  if (!std::isfinite(f)) return nullptr;
  return static_cast<double>(f);
}

json write_box_to_value(const Box& box) {
  json out = json::array();
  // Coordinates keep the box's order.
  for (float f : box) out.push_back(write_f32_to_value(f));
  return out;
}

json write_labelled_box_to_value(std::string_view label, const Box& box) {
  return json::array({json(std::string(label)), write_box_to_value(box)});
}

json write_page_box_to_value(std::size_t page, const Box& box) {
  return json::array({json(static_cast<uint64_t>(page)), write_box_to_value(box)});
}

json write_string_pair_to_value(std::string_view first, std::string_view second) {
  return json::array({json(std::string(first)), json(std::string(second))});
}

json write_name_count_pair_to_value(std::string_view name, std::size_t count) {
  return json::array({json(std::string(name)), json(static_cast<uint64_t>(count))});
}

json write_float_pair_to_value(float first, float second) {
  return json::array({write_f32_to_value(first), write_f32_to_value(second)});
}

json write_number_string_pair_to_value(std::size_t number, std::string_view text) {
  return json::array({json(static_cast<uint64_t>(number)), json(std::string(text))});
}

json write_str_to_value(std::string_view text) {
  return json(std::string(text));
}

}  // namespace ostrel
