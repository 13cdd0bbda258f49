#include "sessions/commands.h"

namespace ostrel {

CommandResult command_error(std::string text) {
  return error_from_message(std::move(text));
}

CommandFn CommandTable::add(std::string name, CommandFn run) {
  CommandFn& slot = commands_[std::move(name)];
  return std::exchange(slot, std::move(run));
}

CommandResult CommandTable::run(std::string_view name, const CommandCall& call) const {
  auto it = commands_.find(name);
  if (it == commands_.end() || !it->second) {
    return command_error("网页版不支持这个操作：" + std::string(name));
  }
  return it->second(call);
}

}  // namespace ostrel
