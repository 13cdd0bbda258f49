// Field readers that parse text through a JsonCursor. Each returns false
// with the cursor's error set when the value is refused. Internal to the
// records folder; the public readers wrap them.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "mask/mapping.h"
#include "records/json_cursor.h"

namespace ostrel {

struct CustomRule;

bool read_bool_from_json_text(JsonCursor& cur, bool& out);
bool read_string_from_json_text(JsonCursor& cur, std::string& out);
bool read_i64_from_json_text(JsonCursor& cur, int64_t& out);
bool read_kind_from_json_text(JsonCursor& cur, Kind& out);
bool read_style_from_json_text(JsonCursor& cur, Style& out);
bool read_kind_list_from_json_text(JsonCursor& cur, std::vector<Kind>& out);
bool read_value_list_from_json_text(JsonCursor& cur, std::vector<nlohmann::json>& out);
bool read_custom_rule_from_json_text(JsonCursor& cur, CustomRule& out);
bool read_custom_rule_list_from_json_text(JsonCursor& cur, std::vector<CustomRule>& out);
// A whole Mapping, object or positional form.
bool read_mapping_from_json_text(JsonCursor& cur, Mapping& out);

// Reads an array element by element: `element(index)` reads one element
// (the path already holds its index). False on the first error.
template <typename F>
bool read_array_text(JsonCursor& cur, F&& element) {
  if (!cur.enter()) return false;
  bool first = true;
  for (std::size_t index = 0;; ++index) {
    int r = cur.array_next(first);
    if (r < 0) return false;
    if (r == 0) return true;
    if (!cur.count_value()) return false;
    cur.push_index(index);
    if (!element(index)) return false;
    cur.pop_path();
  }
}

// Reads an object's members in document order. `read_field(f)` reads the
// value of field f; keys that name no field are skipped after a syntax
// check; a field met twice is refused. The caller checks the missing fields
// afterwards (the reader then stands after the closing brace).
template <std::size_t N, typename F>
bool read_object_text(JsonCursor& cur, const std::array<std::string_view, N>& fields,
                      std::array<bool, N>& seen, F&& read_field) {
  if (!cur.enter()) return false;
  bool first = true;
  std::string key;
  for (;;) {
    int r = cur.object_next_key(first, key);
    if (r < 0) return false;
    if (r == 0) return true;
    int f = -1;
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i] == key) f = static_cast<int>(i);
    }
    if (f >= 0 && seen[f]) return cur.fail_data(msg_duplicate_field(fields[f]));
    if (!cur.object_colon()) return false;
    cur.push_key(key);
    if (f < 0) {
      SkipValue skip;
      if (!cur.parse_value(skip)) return false;
    } else {
      seen[f] = true;
      if (!read_field(static_cast<std::size_t>(f))) return false;
    }
    cur.pop_path();
  }
}

// Reads a positional array of at most `count` fields. When the array ends
// early, `on_missing(i)` decides (defaults or an error) for fields i and on;
// elements beyond `count` are refused as trailing characters.
template <typename F, typename M>
bool read_positional_text(JsonCursor& cur, std::size_t count, F&& read_field, M&& on_missing) {
  if (!cur.enter()) return false;
  bool first = true;
  for (std::size_t i = 0; i < count; ++i) {
    int r = cur.array_next(first);
    if (r < 0) return false;
    if (r == 0) return on_missing(i);
    cur.push_index(i);
    if (!read_field(i)) return false;
    cur.pop_path();
  }
  return cur.array_end();
}

}  // namespace ostrel
