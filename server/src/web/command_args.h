// The readers of command arguments. Arguments are named keys of the
// argument object; a missing key, or arguments that are not an object,
// read as null. Every reader fails with "参数 {key} 不对：{reader's message}".
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "records/arguments.h"
#include "records/requests.h"
#include "records/settings.h"

namespace ostrel {

const nlohmann::json& argument(const nlohmann::json& args, std::string_view key);
Error argument_error(std::string_view key, std::string_view message);

Result<std::string> read_string_arg(const nlohmann::json& args, std::string_view key);
Result<std::vector<Span>> read_spans_arg(const nlohmann::json& args);
Result<Settings> read_settings_arg(const nlohmann::json& args);
Result<Kind> read_kind_arg(const nlohmann::json& args);
Result<std::vector<std::string>> read_patterns_arg(const nlohmann::json& args);
Result<std::size_t> read_page_arg(const nlohmann::json& args);
Result<uint32_t> read_width_arg(const nlohmann::json& args);
Result<std::vector<CharRange>> read_ranges_arg(const nlohmann::json& args);
Result<std::vector<ManualBox>> read_manual_arg(const nlohmann::json& args);
Result<std::vector<Job>> read_files_arg(const nlohmann::json& args);

// Spans sent by the browser must lie inside their text (start <= end <=
// `char_count`); the first that does not is named, counted from 1.
Result<void> check_spans_within(const std::vector<Span>& spans, std::size_t char_count);

}  // namespace ostrel
