/*
 * Converts the Kind, Style and Source enums to and from JSON, where a variant is either its name
 * as a string or a one-key object mapping the name to null. One tree-reader template serves parsed
 * nlohmann::json values and Buffered trees, and a separate text reader walks a JsonCursor
 * directly. Both resolve names through variant_by_name against a name table. The writers emit the
 * bare name string from the kind_name, source_name and style_name helpers.
 */
#include "records/enums_json.h"

#include "records/json_cursor.h"
#include "records/stream_readers.h"
#include "records/tree_access.h"
#include "records/tree_readers.h"

namespace ostrel {

namespace {

// Linear search of the name table; the matching index is cast to the enum, so each table must list
// names in the enum's value order starting from zero. An unknown name yields a data error that
// lists the accepted names.
template <typename E, std::size_t N>
BodyResult<E> variant_by_name(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return tree::data_error(msg_unknown_variant(name, names));
}

// The value and buffered readers: a name, or {"Name": null}.
template <typename E, std::size_t N, typename V>
BodyResult<E> read_enum_tree(const V& v, const std::array<std::string_view, N>& names) {
  using tree::Type;
  switch (tree::type_of(v)) {
    case Type::String:
      return variant_by_name<E>(tree::get_string(v), names);
    case Type::Object: {
      const auto& members = tree::members(v);
      // Zero members or more than one is a data error describing the value as a map; for example
      // {} and {"A": null, "B": null} both end here.
      if (members.size() != 1) {
        return tree::data_error(msg_invalid_value(unexpected_map(), "map with a single key"));
      }
      const auto& [key, inner] = *members.begin();
      // The key is resolved before its value is examined, so an unknown name is reported even when
      // the value is also wrong.
      auto variant = variant_by_name<E>(key, names);
      if (!variant.ok()) return variant;
      bool unit = tree::type_of(inner) == Type::Null;
      if constexpr (tree::kIsBuffered<V>) {
        // The buffered form also takes an empty object as the unit value.
        unit = unit || (tree::type_of(inner) == Type::Object && tree::members(inner).empty());
      }
      // A non-unit value, such as {"Name": 1}, fails as an invalid type expecting unit, described
      // from the inner value.
      if (!unit) return tree::invalid_type(inner, "unit");
      return variant;
    }
    default:
      return tree::invalid_type(v, kExpectEnum);
  }
}

// The text reader: "Name", or {"Name": null}; anything else is a syntax error.
template <typename E, std::size_t N>
bool read_enum_text(JsonCursor& cur, E& out, const std::array<std::string_view, N>& names) {
  // Turns a lookup failure into a data error at the cursor, which then stands just after the name
  // string.
  auto lookup = [&](const std::string& name) {
    auto r = variant_by_name<E>(name, names);
    if (!r.ok()) return cur.fail_data(std::move(r).error().message);
    out = r.value();
    return true;
  };
  int c = cur.peek();
  std::string name;
  if (c == '"') {
    if (!cur.parse_string(name)) return false;
    return lookup(name);
  }
  if (c == -1) return cur.fail_syntax_at("EOF while parsing a value", cur.pos());
  if (c != '{') return cur.fail_syntax_peek("expected value");
  if (!cur.enter()) return false;
  c = cur.peek();
  // Unlike the tree readers, an empty object is a syntax error here rather than a map-size data
  // error.
  if (c == '}') return cur.fail_syntax_peek("expected value");
  if (c == -1) return cur.fail_syntax_at("EOF while parsing a value", cur.pos());
  if (c != '"') return cur.fail_syntax_peek("key must be a string");
  if (!cur.parse_string(name)) return false;
  // The name is checked before the colon is consumed, so an unknown name is reported even if the
  // rest of the object is malformed.
  if (!lookup(name)) return false;
  if (!cur.object_colon()) return false;
  c = cur.peek();
  if (c == 'n') {
    if (!cur.parse_ident("null")) return false;
  } else {
    // Only the literal null counts as unit in text; fail_invalid_type reads the other value so the
    // message can describe it, for example {} is reported as a map.
    return cur.fail_invalid_type("unit");
  }
  c = cur.peek();
  // close() takes the brace and undoes the depth counted by enter(); a second member, as in
  // {"Name": null, "B": null}, stops at the comma with a syntax error.
  if (c == '}') {
    cur.close();
    return true;
  }
  if (c == -1) return cur.fail_syntax_at("EOF while parsing an object", cur.pos());
  return cur.fail_syntax_peek("expected value");
}

}  // namespace

BodyResult<Kind> read_kind_tree(const nlohmann::json& v) {
  return read_enum_tree<Kind>(v, kKindNames);
}
BodyResult<Kind> read_kind_tree(const Buffered& v) {
  return read_enum_tree<Kind>(v, kKindNames);
}
BodyResult<Style> read_style_tree(const nlohmann::json& v) {
  return read_enum_tree<Style>(v, kStyleNames);
}
BodyResult<Style> read_style_tree(const Buffered& v) {
  return read_enum_tree<Style>(v, kStyleNames);
}
BodyResult<Source> read_source_tree(const nlohmann::json& v) {
  return read_enum_tree<Source>(v, kSourceNames);
}

bool read_kind_from_json_text(JsonCursor& cur, Kind& out) {
  return read_enum_text(cur, out, kKindNames);
}
bool read_style_from_json_text(JsonCursor& cur, Style& out) {
  return read_enum_text(cur, out, kStyleNames);
}

// Adapts the tree reader's body result to the core Result type.
Result<Kind> read_kind_from_value(const nlohmann::json& value) {
  return to_result(read_kind_tree(value));
}

nlohmann::json write_kind_to_value(Kind kind) {
  return std::string(kind_name(kind));
}
nlohmann::json write_source_to_value(Source source) {
  return std::string(source_name(source));
}
nlohmann::json write_style_to_value(Style style) {
  return std::string(style_name(style));
}

// The name is placed between quotes without escaping, for writers that take ready-made JSON text.
std::string write_kind_pretty(Kind kind) {
  std::string out = "\"";
  out += kind_name(kind);
  out += '"';
  return out;
}

}  // namespace ostrel
