// Field and record readers over a parsed JSON value and over the buffered
// form, both instantiated. Internal to the records folder.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/kinds.h"
#include "mask/mapping.h"
#include "records/buffered.h"
#include "records/json_error.h"

namespace ostrel {

struct CustomRule;

BodyResult<Kind> read_kind_tree(const nlohmann::json& v);
BodyResult<Kind> read_kind_tree(const Buffered& v);
BodyResult<Style> read_style_tree(const nlohmann::json& v);
BodyResult<Style> read_style_tree(const Buffered& v);
BodyResult<Source> read_source_tree(const nlohmann::json& v);
BodyResult<std::vector<CustomRule>> read_custom_rule_list_tree(const nlohmann::json& v);
BodyResult<std::vector<CustomRule>> read_custom_rule_list_tree(const Buffered& v);
BodyResult<Mapping> read_mapping_tree(const nlohmann::json& v);
BodyResult<Mapping> read_mapping_tree(const Buffered& v);

// Converts a tree-reader outcome into the plain Result of the value readers.
template <typename T>
Result<T> to_result(BodyResult<T>&& r) {
  if (!r.ok()) return std::move(r).error().to_error();
  return std::move(r).value();
}

}  // namespace ostrel
