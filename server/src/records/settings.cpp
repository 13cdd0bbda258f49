/*
 * Reads and writes Settings in three forms. Parsed values go through read_field_tree and the tree
 * helpers, while the settings file's text is read straight from a JsonCursor by read_field_text.
 * Both accept an object keyed by kFieldNames or an array holding the fields in that order, and a
 * field index picks the same member in both switches. write_settings_to_value builds a JSON
 * object, and write_settings_pretty streams the file's text through a PrettyWriter in declared
 * order.
 */
#include "records/settings.h"

#include "records/enums_json.h"
#include "records/json_cursor.h"
#include "records/stream_readers.h"
#include "records/tree_access.h"
#include "records/tree_readers.h"

namespace ostrel {

namespace {

// This order gives the field indexes of both switches and the positions in array form; reordering
// it changes how arrays are read.
constexpr std::array<std::string_view, 9> kFieldNames = {
    "auto_update", "auto_report",  "disabled_kinds", "scheme",     "style",
    "whitelist",   "custom_rules", "my_schemes",     "known_kinds"};

// A bad item's error is returned as the list's error.
std::optional<JsonError> read_kind_list_tree(const nlohmann::json& v, std::vector<Kind>& out) {
  return tree::read_list(v, out,
                         [](const nlohmann::json& item, Kind& k) -> std::optional<JsonError> {
                           auto r = read_kind_tree(item);
                           if (!r.ok()) return std::move(r).error();
                           k = r.value();
                           return std::nullopt;
                         });
}

// Each case overwrites only its own member, so fields that never appear keep the Settings
// defaults.
std::optional<JsonError> read_field_tree(Settings& s, std::size_t f, const nlohmann::json& v) {
  switch (f) {
    case 0:
      return tree::read_bool(v, s.auto_update);
    case 1:
      return tree::read_bool(v, s.auto_report);
    case 2:
      return read_kind_list_tree(v, s.disabled_kinds);
    case 3:
      return tree::read_string(v, s.scheme);
    case 4: {
      auto r = read_style_tree(v);
      if (!r.ok()) return std::move(r).error();
      s.style = r.value();
      return std::nullopt;
    }
    case 5:
      return tree::read_string(v, s.whitelist);
    case 6: {
      auto r = read_custom_rule_list_tree(v);
      if (!r.ok()) return std::move(r).error();
      s.custom_rules = std::move(r).value();
      return std::nullopt;
    }
    case 7:
      // Schemes are copied whole, and any JSON value is accepted.
      return tree::read_list(
          v, s.my_schemes,
          [](const nlohmann::json& item, nlohmann::json& out) -> std::optional<JsonError> {
            out = item;
            return std::nullopt;
          });
    // Index 8, known_kinds.
    default:
      return read_kind_list_tree(v, s.known_kinds);
  }
}

// Mirrors read_field_tree index for index, reading from text instead of a parsed value.
bool read_field_text(JsonCursor& cur, Settings& s, std::size_t f) {
  switch (f) {
    case 0:
      return read_bool_from_json_text(cur, s.auto_update);
    case 1:
      return read_bool_from_json_text(cur, s.auto_report);
    case 2:
      return read_kind_list_from_json_text(cur, s.disabled_kinds);
    case 3:
      return read_string_from_json_text(cur, s.scheme);
    case 4:
      return read_style_from_json_text(cur, s.style);
    case 5:
      return read_string_from_json_text(cur, s.whitelist);
    case 6:
      return read_custom_rule_list_from_json_text(cur, s.custom_rules);
    case 7:
      return read_value_list_from_json_text(cur, s.my_schemes);
    default:
      return read_kind_list_from_json_text(cur, s.known_kinds);
  }
}

void write_kind_list_pretty(const std::vector<Kind>& kinds, PrettyWriter& w) {
  w.begin_array();
  for (Kind k : kinds) {
    w.item();
    // The kind's pretty text is inserted as it is.
    w.write_raw(write_kind_pretty(k));
  }
  w.end_array();
}

nlohmann::json kind_list_value(const std::vector<Kind>& kinds) {
  nlohmann::json out = nlohmann::json::array();
  for (Kind k : kinds) out.push_back(write_kind_to_value(k));
  return out;
}

}  // namespace

Result<Settings> read_settings_from_value(const nlohmann::json& value) {
  Settings s;
  auto read_field = [&](std::size_t f, const nlohmann::json& v) {
    return read_field_tree(s, f, v);
  };
  if (value.is_object()) {
    // No field is required.
    std::array<bool, 9> seen{};
    if (auto err = tree::read_object(value, kFieldNames, seen, read_field)) {
      return err->to_error();
    }
    return s;
  }
  if (value.is_array()) {
    // No missing position is an error, so a shorter array fills only its leading fields.
    auto defaults = [](std::size_t) -> std::optional<JsonError> { return std::nullopt; };
    if (auto err = tree::read_positional(value, 9, read_field, defaults)) return err->to_error();
    return s;
  }
  return tree::invalid_type(value, kExpectSettings).to_error();
}

Result<Settings> read_settings_from_json_text(std::string_view text) {
  JsonCursor cur(text);
  Settings s;
  auto read_field = [&](std::size_t f) { return read_field_text(cur, s, f); };
  int c = cur.peek();
  bool ok;
  if (c == '{') {
    std::array<bool, 9> seen{};
    ok = read_object_text(cur, kFieldNames, seen, read_field);
  } else if (c == '[') {
    // As in the value reader, missing positions are accepted.
    ok = read_positional_text(cur, 9, read_field, [](std::size_t) { return true; });
  } else {
    ok = cur.fail_invalid_type(kExpectSettings);
  }
  // finish refuses anything but white space after the value.
  if (!ok || !cur.finish()) return cur.take_error().to_error();
  return s;
}

nlohmann::json write_settings_to_value(const Settings& s) {
  nlohmann::json out = nlohmann::json::object();
  out["auto_update"] = s.auto_update;
  out["auto_report"] = s.auto_report;
  out["disabled_kinds"] = kind_list_value(s.disabled_kinds);
  out["scheme"] = s.scheme;
  // The value form uses write_style_to_value, while the file writes style_name as a string.
  out["style"] = write_style_to_value(s.style);
  out["whitelist"] = s.whitelist;
  nlohmann::json rules = nlohmann::json::array();
  for (const CustomRule& r : s.custom_rules) rules.push_back(write_custom_rule_to_value(r));
  out["custom_rules"] = std::move(rules);
  // Stored scheme values go out unchanged.
  out["my_schemes"] = nlohmann::json(s.my_schemes);
  out["known_kinds"] = kind_list_value(s.known_kinds);
  return out;
}

// The keys are written in kFieldNames order, the order the file is read in.
void write_settings_pretty(const Settings& s, PrettyWriter& w) {
  w.begin_object();
  w.key("auto_update");
  w.write_bool(s.auto_update);
  w.key("auto_report");
  w.write_bool(s.auto_report);
  w.key("disabled_kinds");
  write_kind_list_pretty(s.disabled_kinds, w);
  w.key("scheme");
  w.write_string(s.scheme);
  w.key("style");
  w.write_string(style_name(s.style));
  w.key("whitelist");
  w.write_string(s.whitelist);
  w.key("custom_rules");
  w.begin_array();
  for (const CustomRule& r : s.custom_rules) {
    w.item();
    write_custom_rule_pretty(r, w);
  }
  w.end_array();
  w.key("my_schemes");
  w.begin_array();
  for (const nlohmann::json& v : s.my_schemes) {
    w.item();
    w.write_value(v);
  }
  w.end_array();
  w.key("known_kinds");
  write_kind_list_pretty(s.known_kinds, w);
  w.end_object();
}

std::string settings_file_text(const Settings& settings) {
  PrettyWriter w;
  write_settings_pretty(settings, w);
  // take returns the text accumulated by the writer.
  return w.take();
}

}  // namespace ostrel
