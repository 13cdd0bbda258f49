// The reading conventions shared by every record: the error family and the
// body reader's error text, reading any JSON value from a request body, and
// the small value readers that need no record of their own.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "records/json_error.h"
#include "records/requests.h"

namespace ostrel {

// The invalid-type error for `value` where `expected` was wanted.
Error value_invalid_type(const nlohmann::json& value, std::string_view expected);

// An array whose every element is a string.
Result<std::vector<std::string>> read_string_list_from_value(const nlohmann::json& value);

}  // namespace ostrel
