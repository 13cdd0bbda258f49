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

// Name to variant (exact bytes), else the unknown-variant error listing
// every name in enum order.
Result<Kind> read_kind_variant(std::string_view name);
Result<Source> read_source_variant(std::string_view name);
Result<Style> read_style_variant_from_value(std::string_view name);

// From a parsed JSON value.
Result<Kind> read_kind_from_value(const nlohmann::json& value);
Result<Source> read_source_from_value(const nlohmann::json& value);
Result<Style> read_style_from_value(const nlohmann::json& value);

// From a JSON document holding one enum value (errors with their position).
Result<Kind> read_kind_from_json_text(std::string_view text);
Result<Style> read_style_from_json_text(std::string_view text);
Result<Kind> read_kind_from_json(std::string_view bytes);
Result<Style> read_style_from_json(std::string_view bytes);

// From a set-aside option value of a text request (an empty object counts
// as null inside the object form).
BodyResult<Kind> read_kind_enum_from_buffered(const Buffered& value);
BodyResult<Style> read_style_enum_from_buffered(const Buffered& value);

nlohmann::json write_kind_to_value(Kind kind);
nlohmann::json write_source_to_value(Source source);
nlohmann::json write_style_to_value(Style style);
// The double-quoted name.
std::string write_kind_pretty(Kind kind);

inline constexpr std::string_view kExpectEnum = "string or map";

}  // namespace ostrel
