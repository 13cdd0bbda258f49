// The one error family of every JSON reader of the records: fixed message
// templates, the description of an unexpected value, an optional position
// in the parsed text and, for request bodies, the way to the failing value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/error.h"

namespace ostrel {

// Syntax: the text is not well-formed JSON (or does not end where it must).
// Data: well-formed JSON of the wrong shape for the record.
enum class JsonErrorClass : uint8_t { Syntax, Data };

struct JsonError {
  JsonErrorClass cls = JsonErrorClass::Data;
  std::string message;   // the template filled in, without position or path
  std::size_t line = 0;  // 0 when the reader keeps no position
  std::size_t column = 0;
  std::string path;  // "" at the document root, else like "mapping.custom[1]"

  bool is_syntax() const { return cls == JsonErrorClass::Syntax; }
  // The message and, when there is one, " at line L column C".
  std::string text() const;
  // The user-facing Error whose text is text().
  Error to_error() const { return error_from_json(text()); }
};

// The text of a request body's error: the path, ": " and text() when the
// error lies inside some member or element, else text() alone.
std::string fmt_body_error(const JsonError& error);

// Outcome of a body reader: the record, or an error that keeps its class
// (to choose the reply status), position and path.
template <typename T>
class [[nodiscard]] BodyResult {
 public:
  BodyResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}          // NOLINT
  BodyResult(JsonError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const JsonError& error() const& { return std::get<1>(v_); }
  JsonError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, JsonError> v_;
};

// A value sent by the client, cut for quoting in an error text: its first
// 100 characters, then "…" when there were more. A reply never echoes
// megabytes back.
std::string clip_echo(std::string_view value, std::size_t max_chars = 100);

// What a reader met instead of what it wanted ("null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map").
std::string unexpected_null();
std::string unexpected_bool(bool b);
std::string unexpected_unsigned(uint64_t n);
std::string unexpected_signed(int64_t n);
std::string unexpected_float(double d);
std::string unexpected_string(std::string_view s);
inline std::string unexpected_sequence() {
  return "sequence";
}
inline std::string unexpected_map() {
  return "map";
}

// The message templates.
std::string msg_missing_field(std::string_view field);
std::string msg_duplicate_field(std::string_view field);
std::string msg_invalid_type(std::string_view unexpected, std::string_view expected);
std::string msg_invalid_value(std::string_view unexpected, std::string_view expected);
std::string msg_invalid_length(std::size_t length, std::string_view expected);
// "unknown variant `{}`, expected one of `A`, `B`, ..." over the given names.
template <typename Names>
std::string msg_unknown_variant(std::string_view name, const Names& names) {
  std::string out = "unknown variant `";
  out += clip_echo(name);
  out += "`, expected one of ";
  bool first = true;
  for (std::string_view n : names) {
    if (!first) out += ", ";
    first = false;
    out += '`';
    out += n;
    out += '`';
  }
  return out;
}

// "struct X with N elements" and the buffered reader's "N elements in sequence".
std::string expect_struct_with(std::string_view record, std::size_t fields);
std::string expect_elements_in_sequence(std::size_t taken);
inline constexpr std::string_view kExpectFewerElements = "fewer elements in array";

}  // namespace ostrel
