/*
 * Turns the JsonError of the tree readers into the user-facing Error, both for a value of the
 * wrong type and for a list of strings.
 */
#include "records/json_reader.h"

#include "records/tree_access.h"

namespace ostrel {

Error value_invalid_type(const nlohmann::json& value, std::string_view expected) {
  return tree::invalid_type(value, expected).to_error();
}

Result<std::vector<std::string>> read_string_list_from_value(const nlohmann::json& value) {
  std::vector<std::string> list;
  auto err = tree::read_list(value, list, [](const nlohmann::json& item, std::string& out) {
    return tree::read_string(item, out);
  });
  if (err) return err->to_error();
  return list;
}

}  // namespace ostrel
