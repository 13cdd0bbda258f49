// A pull parser over JSON text. The record readers that work on text drive
// it token by token, so that the first error in document order is the one
// reported, with its line, column and the way from the root to the value.
// Nesting is limited to 127 levels; strings must be valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/buffered.h"
#include "records/json_error.h"

namespace ostrel {

inline constexpr int kMaxJsonDepth = 127;
// Values one document may hold in memory (parsed values, list elements,
// table entries): a bound on what a small hostile body can cost in memory.
inline constexpr std::size_t kMaxJsonValues = std::size_t{1} << 22;

struct JsonNumber {
  enum class Type : uint8_t { Unsigned, Signed, Float };
  Type type = Type::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;

  std::string describe() const;
};

// Marker type: parse a value only to check its syntax.
struct SkipValue {};

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view input) : in_(input) {}

  // --- error state: the first error sticks; every operation returns false
  // (or -1) once it is set.
  bool failed() const { return error_.has_value(); }
  const JsonError& error() const { return *error_; }
  JsonError take_error() { return std::move(*error_); }

  // A syntax error at the byte `at` (its column), or at the end.
  bool fail_syntax_at(std::string_view message, std::size_t at);
  // A syntax error at the next unread non-white byte.
  bool fail_syntax_peek(std::string_view message);
  // A data error where the reader stands (after the value it just read).
  bool fail_data(std::string message);
  // A data error at the next unread byte (a container it did not enter).
  bool fail_data_peek(std::string message);
  // Reads the next value only to describe it, then fails with the
  // invalid-type error naming `expected` (or the syntax error met first).
  bool fail_invalid_type(std::string_view expected);

  // --- reading
  // The next non-white byte without taking it, or -1 at the end.
  int peek();
  std::size_t pos() const { return pos_; }

  // At '"'.
  bool parse_string(std::string& out);
  // At 'n', 't' or 'f': the literal `word` ("null", "true", "false").
  bool parse_ident(std::string_view word);
  // At '-' or a digit.
  bool parse_number(JsonNumber& out);

  // Any value into a JSON value (the later of equal keys wins), into the
  // buffered form (every member kept), or only checked.
  bool parse_value(nlohmann::json& out);
  bool parse_value(Buffered& out);
  bool parse_value(SkipValue& out);

  // --- containers. enter() takes '[' or '{' and counts the depth.
  bool enter();
  // Before each array element: 1 when one follows, 0 when ']' was taken,
  // -1 on error. `first` starts true.
  int array_next(bool& first);
  // After the last element a record takes: ']' must follow.
  bool array_end();
  // Before each member: 1 with the key read, 0 when '}' was taken, -1 on error.
  int object_next_key(bool& first, std::string& key);
  bool object_colon();
  // Takes the closing bracket or brace the caller has just peeked.
  void close() {
    ++pos_;
    leave();
  }

  // Counts one value kept in memory; fails past kMaxJsonValues.
  bool count_value();

  // Only white space may follow the document.
  bool finish();

  // --- the way to the value being read
  void push_key(std::string_view key);
  void push_index(std::size_t index);
  void pop_path() { --path_len_; }
  std::string path_text() const;

 private:
  template <typename V>
  bool parse_any(V& out);
  bool fail(JsonErrorClass cls, std::string message, std::size_t position_index);
  void leave() { --depth_; }

  struct Segment {
    bool is_index = false;
    std::size_t index = 0;
    std::string key;
  };

  std::string_view in_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::size_t values_ = 0;
  std::optional<JsonError> error_;
  std::vector<Segment> path_;
  std::size_t path_len_ = 0;
};

}  // namespace ostrel
