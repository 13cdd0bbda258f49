/*
 * Writes a scheme file by wrapping the browser's scheme value, unexamined, in a fixed envelope,
 * and derives the download name from the scheme's name member.
 */
#include "records/scheme_file.h"

#include "records/mapping_json.h"
#include "records/pretty_writer.h"

namespace ostrel {

std::string write_scheme_file(const nlohmann::json& scheme) {
  nlohmann::json file = nlohmann::json::object();
  file["app"] = std::string(kMappingApp);
  file["scheme"] = scheme;
  file["type"] = "scheme";
  file["version"] = 1;
  return to_pretty_json(file);
}

std::string scheme_file_name(const nlohmann::json& scheme) {
  std::string name = "方案";
  if (scheme.is_object()) {
    auto it = scheme.find("name");
    // A missing or non-string name keeps the default.
    if (it != scheme.end() && it->is_string()) name = it->get<std::string>();
  }
  return name + ".otscheme";
}

}  // namespace ostrel
