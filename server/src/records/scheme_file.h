// The saved form of one of the user's schemes (.otscheme): the scheme value
// exactly as the browser sent it, wrapped with the app name, the type and
// the version, indented by two blanks.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ostrel {

// {"app": ..., "scheme": <value>, "type": "scheme", "version": 1}
std::string write_scheme_file(const nlohmann::json& scheme);
// The scheme's `name` member when it is a string, else "方案", then ".otscheme".
std::string scheme_file_name(const nlohmann::json& scheme);

}  // namespace ostrel
