// JSON forms of the entity enums: the variant name as a string, or an
// object whose one key is the name and whose value is null.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/kinds.h"
#include "records/buffered.h"
#include "records/json_error.h"

namespace ostrel {

// From a parsed JSON value.
Result<Kind> read_kind_from_value(const nlohmann::json& value);

nlohmann::json write_kind_to_value(Kind kind);
nlohmann::json write_source_to_value(Source source);
nlohmann::json write_style_to_value(Style style);
// The double-quoted name.
std::string write_kind_pretty(Kind kind);

inline constexpr std::string_view kExpectEnum = "string or map";

}  // namespace ostrel
