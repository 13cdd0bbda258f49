// A user's or a request's settings and their three JSON forms: the command
// argument (a parsed value), the reply value (keys in byte order) and the
// settings file (keys in declared order, indented by two blanks).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "records/custom_rule.h"
#include "records/pretty_writer.h"

namespace ostrel {

struct Settings {
  bool auto_update = false;
  bool auto_report = true;
  std::vector<Kind> disabled_kinds;
  std::string scheme;
  Style style = Style::Placeholder;
  std::string whitelist;  // one term a line
  std::vector<CustomRule> custom_rules;
  std::vector<nlohmann::json> my_schemes;  // held whole, never looked into
  std::vector<Kind> known_kinds;

  friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr std::string_view kExpectSettings = "struct Settings";

// Object or positional array; anything else is refused.
Result<Settings> read_settings_from_value(const nlohmann::json& value);
// The settings file: one object or array, then only white space.
Result<Settings> read_settings_from_json_text(std::string_view text);

nlohmann::json write_settings_to_value(const Settings& settings);
// Appends the settings file's text (no line break after the closing brace).
void write_settings_pretty(const Settings& settings, PrettyWriter& writer);
// The whole settings file.
std::string settings_file_text(const Settings& settings);

}  // namespace ostrel
