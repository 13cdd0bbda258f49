// Uniform access to the two parsed forms the tree readers work on: a JSON
// value (keys in byte order, each key once) and the buffered form (keys in
// document order, repeats kept). Internal to the records folder.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/buffered.h"
#include "records/json_error.h"

namespace ostrel::tree {

using Type = Buffered::Type;

template <typename V>
inline constexpr bool kIsBuffered = std::is_same_v<V, Buffered>;

inline Type type_of(const Buffered& v) {
  return v.type();
}
inline Type type_of(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return Type::Null;
    case nlohmann::json::value_t::boolean:
      return Type::Bool;
    case nlohmann::json::value_t::number_unsigned:
      return Type::Unsigned;
    case nlohmann::json::value_t::number_integer:
      return v.get<int64_t>() < 0 ? Type::Signed : Type::Unsigned;
    case nlohmann::json::value_t::number_float:
      return Type::Float;
    case nlohmann::json::value_t::string:
      return Type::String;
    case nlohmann::json::value_t::array:
      return Type::Array;
    case nlohmann::json::value_t::object:
      return Type::Object;
    default:
      return Type::Null;  // binary and discarded values never come from text
  }
}

inline bool get_bool(const Buffered& v) {
  return v.boolean();
}
inline bool get_bool(const nlohmann::json& v) {
  return v.get<bool>();
}
inline uint64_t get_unsigned(const Buffered& v) {
  return v.u();
}
inline uint64_t get_unsigned(const nlohmann::json& v) {
  return v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<int64_t>());
}
inline int64_t get_signed(const Buffered& v) {
  return v.i();
}
inline int64_t get_signed(const nlohmann::json& v) {
  return v.get<int64_t>();
}
inline double get_float(const Buffered& v) {
  return v.f();
}
inline double get_float(const nlohmann::json& v) {
  return v.get<double>();
}
inline const std::string& get_string(const Buffered& v) {
  return v.str();
}
inline const std::string& get_string(const nlohmann::json& v) {
  return v.get_ref<const std::string&>();
}
inline const Buffered::Array& items(const Buffered& v) {
  return v.items();
}
inline const nlohmann::json::array_t& items(const nlohmann::json& v) {
  return v.get_ref<const nlohmann::json::array_t&>();
}
// Range of (key, value) pairs; `.first` and `.second` on both forms.
inline const Buffered::Object& members(const Buffered& v) {
  return v.members();
}
inline const nlohmann::json::object_t& members(const nlohmann::json& v) {
  return v.get_ref<const nlohmann::json::object_t&>();
}

template <typename V>
std::string describe(const V& v) {
  switch (type_of(v)) {
    case Type::Null:
      return unexpected_null();
    case Type::Bool:
      return unexpected_bool(get_bool(v));
    case Type::Unsigned:
      return unexpected_unsigned(get_unsigned(v));
    case Type::Signed:
      return unexpected_signed(get_signed(v));
    case Type::Float:
      return unexpected_float(get_float(v));
    case Type::String:
      return unexpected_string(get_string(v));
    case Type::Array:
      return unexpected_sequence();
    case Type::Object:
      return unexpected_map();
  }
  return {};
}

inline JsonError data_error(std::string message) {
  JsonError e;
  e.cls = JsonErrorClass::Data;
  e.message = std::move(message);
  return e;
}

template <typename V>
JsonError invalid_type(const V& v, std::string_view expected) {
  return data_error(msg_invalid_type(describe(v), expected));
}

// The error for a positional array with elements left over after `taken`.
template <typename V>
JsonError too_long(std::size_t length, std::size_t taken) {
  if constexpr (kIsBuffered<V>) {
    return data_error(msg_invalid_length(length, expect_elements_in_sequence(taken)));
  } else {
    return data_error(msg_invalid_length(length, kExpectFewerElements));
  }
}

inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectBool = "a boolean";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectMap = "a map";

template <typename V>
std::optional<JsonError> read_string(const V& v, std::string& out) {
  if (type_of(v) != Type::String) return invalid_type(v, kExpectString);
  out = get_string(v);
  return std::nullopt;
}

template <typename V>
std::optional<JsonError> read_bool(const V& v, bool& out) {
  if (type_of(v) != Type::Bool) return invalid_type(v, kExpectBool);
  out = get_bool(v);
  return std::nullopt;
}

// An array read element by element; the first failing element ends it.
template <typename V, typename T, typename F>
std::optional<JsonError> read_list(const V& v, std::vector<T>& out, F&& element) {
  if (type_of(v) != Type::Array) return invalid_type(v, kExpectSequence);
  std::vector<T> list;
  list.reserve(items(v).size());
  for (const auto& item : items(v)) {
    list.emplace_back();
    if (auto err = element(item, list.back())) return err;
  }
  out = std::move(list);
  return std::nullopt;
}

// Reads an object's members in the form's order; `read_field(f, value)`
// returns an error or nothing. Keys that name no field are skipped; a field
// met twice (possible only in the buffered form) is refused.
template <typename V, std::size_t N, typename F>
std::optional<JsonError> read_object(const V& v, const std::array<std::string_view, N>& fields,
                                     std::array<bool, N>& seen, F&& read_field) {
  for (const auto& member : members(v)) {
    int f = -1;
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i] == member.first) f = static_cast<int>(i);
    }
    if (f < 0) continue;
    if (seen[f]) return data_error(msg_duplicate_field(fields[f]));
    seen[f] = true;
    if (auto err = read_field(static_cast<std::size_t>(f), member.second)) return err;
  }
  return std::nullopt;
}

// Reads a positional array of at most `count` fields; `on_missing(i)` is
// asked when the array ends before field i.
template <typename V, typename F, typename M>
std::optional<JsonError> read_positional(const V& v, std::size_t count, F&& read_field,
                                         M&& on_missing) {
  const auto& elems = items(v);
  for (std::size_t i = 0; i < count; ++i) {
    if (i >= elems.size()) return on_missing(i);
    if (auto err = read_field(i, elems[i])) return err;
  }
  if (elems.size() > count) return too_long<V>(elems.size(), count);
  return std::nullopt;
}

}  // namespace ostrel::tree
