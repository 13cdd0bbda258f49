// A user's own detection rule and its JSON forms: an object with `name`,
// `pattern` and `kind`, or the positional array [name, pattern, kind].
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "records/buffered.h"
#include "records/json_error.h"

namespace ostrel {

class PrettyWriter;

struct CustomRule {
  std::string name;
  std::string pattern;
  Kind kind = Kind::Custom;

  friend bool operator==(const CustomRule&, const CustomRule&) = default;
};

// Object with the keys kind, name, pattern.
nlohmann::json write_custom_rule_to_value(const CustomRule& rule);
// The object with its keys in the order name, pattern, kind, one per line.
void write_custom_rule_pretty(const CustomRule& rule, PrettyWriter& writer);

inline constexpr std::string_view kExpectCustomRule = "struct CustomRule";

}  // namespace ostrel
