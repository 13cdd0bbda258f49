// The commands on a session's settings, dictionary and custom rules, and
// the built-in scheme list, as the browser's command table calls them.
#pragma once

#include <nlohmann/json.hpp>

#include "core/schemes.h"
#include "web/command_endpoint.h"

namespace ostrel {

// {"desc","id","kinds","name","style"} of one built-in scheme.
nlohmann::json web_scheme_item_json(const Scheme& scheme);

CommandResult cmd_schemes();
CommandResult cmd_get_settings(Session& session);
CommandResult cmd_save_settings(Session& session, const nlohmann::json& args);
CommandResult cmd_get_dict(Session& session);
CommandResult cmd_save_dict(Session& session, const nlohmann::json& args);
CommandResult cmd_test_rule(const nlohmann::json& args);
CommandResult cmd_check_rules(const nlohmann::json& args);

}  // namespace ostrel
