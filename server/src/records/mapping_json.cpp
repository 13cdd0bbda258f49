/*
 * Reads a Mapping either from a parsed tree (nlohmann::json or Buffered, through one template) or
 * straight from text through a JsonCursor. It also writes the entries as a value and as the saved
 * file. Both readers accept an object keyed by kFields or an array in the same order; only entries
 * is required, and style and custom keep their defaults. The text readers fill local values and
 * move them into the caller's output only once the whole read succeeds, so a failed read leaves
 * that output as it was.
 */
#include "records/mapping_json.h"

#include "records/json_cursor.h"
#include "records/pretty_writer.h"
#include "records/stream_readers.h"
#include "records/tree_access.h"
#include "records/tree_readers.h"

namespace ostrel {

namespace {

// The index in this array is the field number f passed to read_field: 0 is entries, 1 is style and
// 2 is custom.
constexpr std::array<std::string_view, 3> kFields = {"entries", "style", "custom"};
constexpr std::string_view kExpectOverride = "a tuple of size 3";

std::string missing_entries() {
  // The error for an array without entries: "invalid length 0, expected struct Mapping with 3
  // elements".
  return msg_invalid_length(0, expect_struct_with("Mapping", 3));
}

// ---- tree forms

template <typename V>
std::optional<JsonError> read_entries(const V& v, std::map<std::string, std::string>& out) {
  if (tree::type_of(v) != tree::Type::Object) return tree::invalid_type(v, tree::kExpectMap);
  std::map<std::string, std::string> entries;
  for (const auto& [key, value] : tree::members(v)) {
    std::string text;
    if (auto err = tree::read_string(value, text)) return err;
    entries[key] = std::move(text);  // the later of equal keys wins
  }
  // Assigned only after every value has read as a string, so a failing member leaves out
  // untouched.
  out = std::move(entries);
  return std::nullopt;
}

template <typename V>
std::optional<JsonError> read_override(const V& v, Override& out) {
  // An override is positional only: element 0 fills kind, 1 fills original and 2 fills
  // replacement.
  if (tree::type_of(v) != tree::Type::Array) return tree::invalid_type(v, kExpectOverride);
  auto read_field = [&](std::size_t i, const V& item) -> std::optional<JsonError> {
    if (i == 0) {
      auto kind = read_kind_tree(item);
      if (!kind.ok()) return std::move(kind).error();
      out.kind = kind.value();
      return std::nullopt;
    }
    return tree::read_string(item, i == 1 ? out.original : out.replacement);
  };
  auto missing = [](std::size_t i) -> std::optional<JsonError> {
    // i is the first absent position, so all three are required; a two-element array fails with
    // "invalid length 2, expected a tuple of size 3".
    return tree::data_error(msg_invalid_length(i, kExpectOverride));
  };
  return tree::read_positional(v, 3, read_field, missing);
}

template <typename V>
BodyResult<Mapping> read_mapping_any(const V& v) {
  Mapping m;
  auto read_field = [&](std::size_t f, const V& value) -> std::optional<JsonError> {
    switch (f) {
      case 0:
        return read_entries(value, m.entries);
      case 1: {
        auto style = read_style_tree(value);
        if (!style.ok()) return std::move(style).error();
        m.style = style.value();
        return std::nullopt;
      }
      default:
        return tree::read_list(value, m.custom,
                               [](const V& item, Override& o) { return read_override(item, o); });
    }
  };
  if (tree::type_of(v) == tree::Type::Object) {
    std::array<bool, 3> seen{};
    if (auto err = tree::read_object(v, kFields, seen, read_field)) return *err;
    // seen marks the fields that were met, but only entries is checked, so {"entries":{}} reads as
    // a full Mapping with style and custom left at their defaults.
    if (!seen[0]) return tree::data_error(msg_missing_field("entries"));
    return m;
  }
  if (tree::type_of(v) == tree::Type::Array) {
    auto missing = [](std::size_t i) -> std::optional<JsonError> {
      // Only an absent first element fails; a one-element array holding the entries object is a
      // complete Mapping.
      if (i == 0) return tree::data_error(missing_entries());
      return std::nullopt;
    };
    if (auto err = tree::read_positional(v, 3, read_field, missing)) return *err;
    return m;
  }
  // Anything that is neither object nor array, for example a string, gives an invalid-type error
  // against "struct Mapping".
  return tree::invalid_type(v, kExpectMapping);
}

// ---- text form

bool read_entries_text(JsonCursor& cur, std::map<std::string, std::string>& out) {
  // Looking at the next byte first turns, for example, a number into an invalid-type error that
  // names the expected map.
  if (cur.peek() != '{') return cur.fail_invalid_type(tree::kExpectMap);
  if (!cur.enter()) return false;
  std::map<std::string, std::string> entries;
  bool first = true;
  std::string key;
  std::string text;
  for (;;) {
    int r = cur.object_next_key(first, key);
    if (r < 0) return false;
    if (r == 0) break;
    if (!cur.count_value() || !cur.object_colon()) return false;
    // The key is pushed before its value is read, so a failure inside the value carries the key in
    // the error path; it is popped only on success.
    cur.push_key(key);
    if (!read_string_from_json_text(cur, text)) return false;
    cur.pop_path();
    // As in the tree form, a later duplicate key replaces the earlier one.
    entries.insert_or_assign(key, std::move(text));
  }
  out = std::move(entries);
  return true;
}

bool read_override_text(JsonCursor& cur, Override& out) {
  if (cur.peek() != '[') return cur.fail_invalid_type(kExpectOverride);
  auto read_field = [&](std::size_t i) {
    if (i == 0) return read_kind_from_json_text(cur, out.kind);
    return read_string_from_json_text(cur, i == 1 ? out.original : out.replacement);
  };
  auto missing = [&](std::size_t i) {
    return cur.fail_data(msg_invalid_length(i, kExpectOverride));
  };
  return read_positional_text(cur, 3, read_field, missing);
}

bool read_override_list_text(JsonCursor& cur, std::vector<Override>& out) {
  if (cur.peek() != '[') return cur.fail_invalid_type(tree::kExpectSequence);
  std::vector<Override> list;
  // Each element gets a fresh Override appended before reading, and read_override_text fills it in
  // place; out is replaced only when the whole array has read.
  if (!read_array_text(cur, [&](std::size_t) {
        list.emplace_back();
        return read_override_text(cur, list.back());
      })) {
    return false;
  }
  out = std::move(list);
  return true;
}

}  // namespace

BodyResult<Mapping> read_mapping_tree(const nlohmann::json& v) {
  return read_mapping_any(v);
}
BodyResult<Mapping> read_mapping_tree(const Buffered& v) {
  return read_mapping_any(v);
}

bool read_mapping_from_json_text(JsonCursor& cur, Mapping& out) {
  Mapping m;
  auto read_field = [&](std::size_t f) {
    switch (f) {
      case 0:
        return read_entries_text(cur, m.entries);
      case 1:
        return read_style_from_json_text(cur, m.style);
      default:
        return read_override_list_text(cur, m.custom);
    }
  };
  int c = cur.peek();
  if (c == '{') {
    std::array<bool, 3> seen{};
    if (!read_object_text(cur, kFields, seen, read_field)) return false;
    if (!seen[0]) return cur.fail_data(msg_missing_field("entries"));
  } else if (c == '[') {
    // Returning true tells the positional reader that an absent style or custom is acceptable;
    // only position 0 fails.
    auto missing = [&](std::size_t i) { return i == 0 ? cur.fail_data(missing_entries()) : true; };
    if (!read_positional_text(cur, 3, read_field, missing)) return false;
  } else {
    return cur.fail_invalid_type(kExpectMapping);
  }
  out = std::move(m);
  return true;
}

Result<Mapping> read_mapping_from_json(std::string_view bytes) {
  JsonCursor cur(bytes);
  Mapping m;
  // A mapping followed by anything but white space still fails at finish; in either case the
  // cursor holds the error.
  if (!read_mapping_from_json_text(cur, m) || !cur.finish()) return cur.take_error().to_error();
  return m;
}

nlohmann::json write_entries_to_value(const Mapping& mapping) {
  nlohmann::json out = nlohmann::json::object();
  auto& obj = out.get_ref<nlohmann::json::object_t&>();
  // std::map iteration yields the placeholders in byte order.
  for (const auto& [placeholder, text] : mapping.entries) obj.emplace(placeholder, text);
  return out;
}

nlohmann::json write_mapping_reply_value(const Mapping& mapping) {
  nlohmann::json out = nlohmann::json::object();
  out["entries"] = write_entries_to_value(mapping);
  return out;
}

std::string write_mapping_file(const Mapping& mapping) {
  // Written by hand so that the key order is fixed as app, entries, version, whatever order a JSON
  // object type would choose.
  std::string out = "{\"app\":";
  append_json_string(out, kMappingApp);
  out += ",\"entries\":{";
  bool first = true;
  for (const auto& [placeholder, text] : mapping.entries) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, placeholder);
    out += ':';
    append_json_string(out, text);
  }
  out += "},\"version\":1}";
  return out;
}

}  // namespace ostrel
