// The command table of the browser: every name the page may run through
// POST /api/cmd/{name}, with the function that answers it. Each area adds
// its own commands and start-up decides which areas do, so no area needs
// to know another's commands.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.h"

namespace ostrel {

struct AppState;
struct Session;

// A command's JSON value, or its user-facing error text (plain()).
using CommandResult = Result<nlohmann::json>;

CommandResult command_error(std::string text);

// What a command runs on: the server, the page's session and the JSON
// arguments (null when the request had no body).
struct CommandCall {
  const std::shared_ptr<AppState>& state;
  const std::shared_ptr<Session>& session;
  const nlohmann::json& args;
};

using CommandFn = std::function<CommandResult(const CommandCall&)>;

class CommandTable {
 public:
  // Adds `name`, or puts `run` in the place of the function it had, which
  // comes back (empty for a new name): a command that adds to another's
  // work keeps it to call first.
  CommandFn add(std::string name, CommandFn run);
  // Runs the command `name` (matched byte for byte); an unknown name
  // answers "网页版不支持这个操作：{name}".
  CommandResult run(std::string_view name, const CommandCall& call) const;

 private:
  std::map<std::string, CommandFn, std::less<>> commands_;
};

}  // namespace ostrel
