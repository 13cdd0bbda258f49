/*
 * Reads and writes CustomRule records in both JSON shapes: an object keyed by name, pattern and
 * kind, or a three-element array in that order. read_rule serves parsed nlohmann::json and
 * Buffered trees through the shared tree:: helpers, and one field-reading lambda feeds both the
 * object and the array path. The text readers do the same work directly on a JsonCursor, so their
 * errors carry line, column and path. Kind is delegated to the enum readers, and two writers emit
 * a value object or pretty-printed text.
 */
#include "records/custom_rule.h"

#include "records/enums_json.h"
#include "records/json_cursor.h"
#include "records/pretty_writer.h"
#include "records/stream_readers.h"
#include "records/tree_access.h"
#include "records/tree_readers.h"

namespace ostrel {

namespace {

// The order here fixes the indexes the read_field lambdas switch on (0 name, 1 pattern, 2 kind)
// and the slot each element takes in the array form; the seen arrays below are indexed the same
// way.
constexpr std::array<std::string_view, 3> kFields = {"name", "pattern", "kind"};

// With the name defaulted, the first missing required field decides.
std::string missing_positional(std::size_t i) {
  // Index 0 or 1 reports a length of 1 and any later index a length of 2, each paired with the
  // expectation of a three-field CustomRule.
  return msg_invalid_length(i <= 1 ? 1 : 2, expect_struct_with("CustomRule", 3));
}

template <typename V>
BodyResult<CustomRule> read_rule(const V& v) {
  using tree::Type;
  CustomRule rule;
  // Shared by the object and array paths; fields are written into the local rule, so a failure
  // part way returns only the error and no partial rule.
  auto read_field = [&](std::size_t f, const V& value) -> std::optional<JsonError> {
    switch (f) {
      case 0:
        return tree::read_string(value, rule.name);
      case 1:
        return tree::read_string(value, rule.pattern);
      // Every index past 1 is the kind, and the enum reader's error is passed on unchanged.
      default: {
        auto kind = read_kind_tree(value);
        if (!kind.ok()) return std::move(kind).error();
        rule.kind = kind.value();
        return std::nullopt;
      }
    }
  };
  if (tree::type_of(v) == Type::Object) {
    std::array<bool, 3> seen{};
    if (auto err = tree::read_object(v, kFields, seen, read_field)) return *err;
    // Name is never checked, so an object without it keeps the empty default; pattern and kind are
    // required, and pattern is reported first when both are absent.
    if (!seen[1]) return tree::data_error(msg_missing_field("pattern"));
    if (!seen[2]) return tree::data_error(msg_missing_field("kind"));
    return rule;
  }
  if (tree::type_of(v) == Type::Array) {
    auto missing = [](std::size_t i) -> std::optional<JsonError> {
      return tree::data_error(missing_positional(i));
    };
    // read_positional decides which index is missing and hands it to missing to build the length
    // error.
    if (auto err = tree::read_positional(v, 3, read_field, missing)) return *err;
    return rule;
  }
  // Anything other than an object or array, such as a string or number, is an invalid-type error
  // naming kExpectCustomRule.
  return tree::invalid_type(v, kExpectCustomRule);
}

template <typename V>
BodyResult<std::vector<CustomRule>> read_rule_list(const V& v) {
  std::vector<CustomRule> rules;
  // Each element is read with read_rule into the slot read_list supplies; the first element error
  // ends the list and is returned instead of a partial vector.
  auto err =
      tree::read_list(v, rules, [](const V& item, CustomRule& out) -> std::optional<JsonError> {
        auto rule = read_rule(item);
        if (!rule.ok()) return std::move(rule).error();
        out = std::move(rule).value();
        return std::nullopt;
      });
  if (err) return *err;
  return rules;
}

}  // namespace

BodyResult<std::vector<CustomRule>> read_custom_rule_list_tree(const nlohmann::json& v) {
  return read_rule_list(v);
}
BodyResult<std::vector<CustomRule>> read_custom_rule_list_tree(const Buffered& v) {
  return read_rule_list(v);
}

// Text counterpart of read_rule: it pulls tokens from the cursor, and out is assigned only after
// every check passes, so on failure it keeps its previous value.
bool read_custom_rule_from_json_text(JsonCursor& cur, CustomRule& out) {
  CustomRule rule;
  auto read_field = [&](std::size_t f) {
    switch (f) {
      case 0:
        return read_string_from_json_text(cur, rule.name);
      case 1:
        return read_string_from_json_text(cur, rule.pattern);
      default:
        return read_kind_from_json_text(cur, rule.kind);
    }
  };
  int c = cur.peek();
  if (c == '{') {
    std::array<bool, 3> seen{};
    if (!read_object_text(cur, kFields, seen, read_field)) return false;
    if (!seen[1]) return cur.fail_data(msg_missing_field("pattern"));
    if (!seen[2]) return cur.fail_data(msg_missing_field("kind"));
  } else if (c == '[') {
    // Same length rule as the tree reader, raised as a data error at the cursor's current
    // position.
    auto missing = [&](std::size_t i) { return cur.fail_data(missing_positional(i)); };
    if (!read_positional_text(cur, 3, read_field, missing)) return false;
  } else {
    // fail_invalid_type consumes the unexpected value so the message can describe it.
    return cur.fail_invalid_type(kExpectCustomRule);
  }
  out = std::move(rule);
  return true;
}

bool read_custom_rule_list_from_json_text(JsonCursor& cur, std::vector<CustomRule>& out) {
  // Only an array is accepted here; anything else fails naming a sequence.
  if (cur.peek() != '[') return cur.fail_invalid_type(tree::kExpectSequence);
  std::vector<CustomRule> rules;
  // Each element is constructed in place and filled directly; the local vector replaces out only
  // after the whole array, closing bracket included, has been read.
  if (!read_array_text(cur, [&](std::size_t) {
        rules.emplace_back();
        return read_custom_rule_from_json_text(cur, rules.back());
      })) {
    return false;
  }
  out = std::move(rules);
  return true;
}

// nlohmann::json's default object keeps keys sorted, so the result lists kind, name, pattern
// regardless of the order they are set in.
nlohmann::json write_custom_rule_to_value(const CustomRule& rule) {
  nlohmann::json out = nlohmann::json::object();
  out["kind"] = write_kind_to_value(rule.kind);
  out["name"] = rule.name;
  out["pattern"] = rule.pattern;
  return out;
}

void write_custom_rule_pretty(const CustomRule& rule, PrettyWriter& writer) {
  writer.begin_object();
  writer.key("name");
  writer.write_string(rule.name);
  writer.key("pattern");
  writer.write_string(rule.pattern);
  writer.key("kind");
  // The kind goes in as already-quoted text from write_kind_pretty, so it is written raw and not
  // as a string.
  writer.write_raw(write_kind_pretty(rule.kind));
  writer.end_object();
}

}  // namespace ostrel
