/*
 * Reads command arguments out of JSON values through the tree helpers and checks only their shape
 * and numeric range. Each private reader writes its out parameter only once the whole value has
 * been read, and otherwise returns the first JsonError. The public *_from_value functions turn
 * that error into a Result. A span may be given either as an object with the four fields of
 * kSpanFields or as an array of four values in the same order.
 */
#include "records/arguments.h"

#include <cmath>
#include <limits>

#include "records/tree_access.h"
#include "records/tree_readers.h"

namespace ostrel {

namespace {

using tree::Type;
using json = nlohmann::json;

constexpr std::array<std::string_view, 4> kSpanFields = {"start", "end", "kind", "source"};
constexpr std::string_view kExpectSpan = "struct Span";
constexpr std::string_view kExpectPair = "a tuple of size 2";
constexpr std::string_view kExpectBox = "an array of length 4";

// Unsigned integers up to max are accepted. A signed integer is reported as an invalid value
// instead of an invalid type, and any other type, floats included, is an invalid type. For
// example, with max at the u32 maximum, 4294967296 is refused.
std::optional<JsonError> read_uint(const json& v, uint64_t max, std::string_view expected,
                                   uint64_t& out) {
  switch (tree::type_of(v)) {
    case Type::Unsigned: {
      uint64_t n = tree::get_unsigned(v);
      if (n > max) return tree::data_error(msg_invalid_value(tree::describe(v), expected));
      out = n;
      return std::nullopt;
    }
    case Type::Signed:
      return tree::data_error(msg_invalid_value(tree::describe(v), expected));
    default:
      return tree::invalid_type(v, expected);
  }
}

std::optional<JsonError> read_usize(const json& v, std::size_t& out) {
  uint64_t n = 0;
  // The bound is the size_t maximum, so wherever size_t is 64 bits the range check never fires.
  if (auto err = read_uint(v, std::numeric_limits<std::size_t>::max(), "usize", n)) return err;
  out = static_cast<std::size_t>(n);
  return std::nullopt;
}

std::optional<JsonError> read_i64(const json& v, int64_t& out) {
  switch (tree::type_of(v)) {
    case Type::Unsigned: {
      uint64_t n = tree::get_unsigned(v);
      // 9223372036854775808, one more than the int64 maximum, is refused here rather than wrapping
      // to a negative number.
      if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return tree::data_error(msg_invalid_value(tree::describe(v), "i64"));
      }
      out = static_cast<int64_t>(n);
      return std::nullopt;
    }
    case Type::Signed:
      out = tree::get_signed(v);
      return std::nullopt;
    default:
      return tree::invalid_type(v, "i64");
  }
}

std::optional<JsonError> read_f32(const json& v, float& out) {
  switch (tree::type_of(v)) {
    case Type::Unsigned:
      // Integers convert to the nearest float, so large ones lose their low digits, but they never
      // fall outside the float range.
      out = static_cast<float>(tree::get_unsigned(v));
      return std::nullopt;
    case Type::Signed:
      out = static_cast<float>(tree::get_signed(v));
      return std::nullopt;
    case Type::Float:
      // Doubles go through narrow_to_f32, because a plain cast of a double beyond the float range
      // is undefined.
      out = narrow_to_f32(tree::get_float(v));
      return std::nullopt;
    default:
      return tree::invalid_type(v, "f32");
  }
}

template <typename T, typename F>
Result<std::vector<T>> read_list_of(const json& v, F&& element) {
  std::vector<T> list;
  // tree::read_list applies the element reader to each item, and the first error it returns
  // becomes the Result's error.
  if (auto err = tree::read_list(v, list, element)) return err->to_error();
  return list;
}

std::optional<JsonError> read_span(const json& v, Span& out) {
  Span span;
  // The field index follows kSpanFields in both forms: 0 start, 1 end, 2 kind, and every other
  // index source.
  auto read_field = [&](std::size_t f, const json& value) -> std::optional<JsonError> {
    switch (f) {
      case 0:
        return read_usize(value, span.start);
      case 1:
        return read_usize(value, span.end);
      case 2: {
        auto kind = read_kind_tree(value);
        if (!kind.ok()) return std::move(kind).error();
        span.kind = kind.value();
        return std::nullopt;
      }
      default: {
        auto source = read_source_tree(value);
        if (!source.ok()) return std::move(source).error();
        span.source = source.value();
        return std::nullopt;
      }
    }
  };
  if (v.is_object()) {
    std::array<bool, 4> seen{};
    if (auto err = tree::read_object(v, kSpanFields, seen, read_field)) return err;
    // The first absent field, in kSpanFields order, is the one named in the error.
    for (std::size_t f = 0; f < kSpanFields.size(); ++f) {
      if (!seen[f]) return tree::data_error(msg_missing_field(kSpanFields[f]));
    }
  } else if (v.is_array()) {
    // Builds the error for an array that ends early, from the count read_positional passes in.
    auto missing = [](std::size_t i) -> std::optional<JsonError> {
      return tree::data_error(msg_invalid_length(i, expect_struct_with("Span", 4)));
    };
    if (auto err = tree::read_positional(v, 4, read_field, missing)) return err;
  } else {
    return tree::invalid_type(v, kExpectSpan);
  }
  out = span;
  return std::nullopt;
}

std::optional<JsonError> read_box(const json& v, Box& out) {
  if (!v.is_array()) return tree::invalid_type(v, kExpectBox);
  Box box{};
  auto read_field = [&](std::size_t i, const json& item) { return read_f32(item, box[i]); };
  auto missing = [](std::size_t i) -> std::optional<JsonError> {
    return tree::data_error(msg_invalid_length(i, kExpectBox));
  };
  if (auto err = tree::read_positional(v, 4, read_field, missing)) return err;
  out = box;
  return std::nullopt;
}

std::optional<JsonError> read_manual_box(const json& v, ManualBox& out) {
  if (!v.is_array()) return tree::invalid_type(v, kExpectPair);
  ManualBox mb;
  auto read_field = [&](std::size_t i, const json& item) {
    // Element 0 is the page number and element 1 the box, which is itself read as an array of four
    // numbers.
    return i == 0 ? read_usize(item, mb.page) : read_box(item, mb.box);
  };
  auto missing = [](std::size_t i) -> std::optional<JsonError> {
    return tree::data_error(msg_invalid_length(i, kExpectPair));
  };
  if (auto err = tree::read_positional(v, 2, read_field, missing)) return err;
  out = mb;
  return std::nullopt;
}

std::optional<JsonError> read_range(const json& v, CharRange& out) {
  if (!v.is_array()) return tree::invalid_type(v, kExpectPair);
  CharRange range;
  auto read_field = [&](std::size_t i, const json& item) {
    // The element's index picks which member of the pair it fills. Start may exceed end, since
    // nothing compares the two.
    return read_usize(item, i == 0 ? range.first : range.second);
  };
  auto missing = [](std::size_t i) -> std::optional<JsonError> {
    return tree::data_error(msg_invalid_length(i, kExpectPair));
  };
  if (auto err = tree::read_positional(v, 2, read_field, missing)) return err;
  out = range;
  return std::nullopt;
}

template <typename T, typename F>
Result<T> one(const json& v, F&& reader) {
  // Adapts an out-parameter reader to a Result, starting from a value-initialized T.
  T out{};
  if (auto err = reader(v, out)) return err->to_error();
  return out;
}

}  // namespace

float narrow_to_f32(double d) {
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  // Halfway between the largest float and the next power of two: from
  // there on the nearest float is infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  constexpr double kMax = std::numeric_limits<float>::max();
  // Exactly halfway rounds to even, which here is infinity, so the test is >=. Values between kMax
  // and kOverflow round down to the float maximum, and the next two lines return that maximum
  // themselves, with no cast of an out-of-range double.
  if (d >= kOverflow) return std::numeric_limits<float>::infinity();
  if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
  if (d > kMax) return std::numeric_limits<float>::max();
  if (d < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(d);
}

uint64_t saturating_u64(double d, uint64_t max) {
  // NaN, negative values and both zeros give 0.
  if (std::isnan(d) || d <= 0) return 0;
  // 2^64 as a double; every double below it converts exactly after truncation.
  constexpr double kTwo64 = 18446744073709551616.0;
  // Doubles from 2^64 up would overflow the cast and are clamped at once. Below that, the fraction
  // is cut off and the result clamped to max, so 3.9 with max 2 gives 3 and then 2.
  if (d >= kTwo64) return max;
  uint64_t n = static_cast<uint64_t>(d);
  return n > max ? max : n;
}

Result<std::vector<Span>> read_span_list_from_value(const json& value) {
  return read_list_of<Span>(value, read_span);
}

Result<std::vector<ManualBox>> read_manual_box_list_from_value(const json& value) {
  return read_list_of<ManualBox>(value, read_manual_box);
}

Result<std::vector<CharRange>> read_range_list_from_value(const json& value) {
  return read_list_of<CharRange>(value, read_range);
}

Result<std::size_t> read_usize_from_value(const json& value) {
  return one<std::size_t>(value, read_usize);
}

Result<uint32_t> read_u32_from_value(const json& value) {
  uint64_t n = 0;
  // The bound keeps the narrowing cast exact, so 4294967295 is accepted and 4294967296 is refused.
  if (auto err = read_uint(value, std::numeric_limits<uint32_t>::max(), "u32", n)) {
    return err->to_error();
  }
  return static_cast<uint32_t>(n);
}

Result<int64_t> read_i64_from_value(const json& value) {
  return one<int64_t>(value, read_i64);
}

Result<float> read_f32_from_value(const json& value) {
  return one<float>(value, read_f32);
}

}  // namespace ostrel
