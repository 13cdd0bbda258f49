// JSON forms of a mapping table: reading a Mapping (object {entries, style,
// custom} or positional [entries, style, custom]) from a value, a request
// body, a set-aside option or a saved file; writing its entries and the
// saved file (.otmap). Reading leaves the in-memory index empty: callers
// that go on numbering call rebuild_index first.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.h"
#include "mask/mapping.h"
#include "records/buffered.h"
#include "records/json_error.h"

namespace ostrel {

class JsonCursor;

inline constexpr std::string_view kExpectMapping = "struct Mapping";
inline constexpr std::string_view kMappingApp = "ostrel-reredizevid";

// A saved mapping-table file: one value, then only white space.
Result<Mapping> read_mapping_from_json(std::string_view bytes);

// The entries as one object, placeholders in byte order.
nlohmann::json write_entries_to_value(const Mapping& mapping);
// {"entries": {...}}: how replies carry a mapping table.
nlohmann::json write_mapping_reply_value(const Mapping& mapping);
// The saved file: compact {"app":...,"entries":{...},"version":1}.
std::string write_mapping_file(const Mapping& mapping);

}  // namespace ostrel
