/*
 * Answers the browser's scheme, settings, dictionary and custom-rule commands. The session-bound
 * commands read or replace session.state under session.mutex, while the two rule commands only
 * compile patterns and touch no session. An error from an argument reader is returned unchanged as
 * the command's result.
 */
#include "web/settings_commands.h"

#include <algorithm>
#include <mutex>

#include "detect/custom_rules.h"
#include "detect/engine.h"
#include "mask/mapping.h"
#include "records/enums_json.h"
#include "web/command_args.h"

namespace ostrel {

using json = nlohmann::json;

json web_scheme_item_json(const Scheme& scheme) {
  json kinds = json::array();
  for (Kind k : scheme.kinds) kinds.push_back(kind_name(k));
  json out = json::object();
  out["desc"] = scheme.desc;
  out["id"] = scheme.id;
  out["kinds"] = std::move(kinds);
  out["name"] = scheme.name;
  out["style"] = style_name(scheme.style);
  return out;
}

CommandResult cmd_schemes() {
  json items = json::array();
  for (const Scheme& s : builtin_schemes()) items.push_back(web_scheme_item_json(s));
  json names = json::array();
  for (Kind k : all_kinds()) names.push_back(kind_name(k));
  // A two-element array: the built-in scheme items, then the names of every kind.
  return json::array({std::move(items), std::move(names)});
}

CommandResult cmd_get_settings(Session& session) {
  Settings copy;
  {
    std::lock_guard lock(session.mutex);
    // Only the copy is taken under the lock; the migration runs on the copy after it is released.
    copy = session.state.settings;
  }
  // Shown migrated; the session keeps its record until the browser saves.
  migrate_known_kinds(copy.disabled_kinds, copy.known_kinds);
  return write_settings_to_value(copy);
}

CommandResult cmd_save_settings(Session& session, const json& args) {
  auto settings = read_settings_arg(args);
  if (!settings.ok()) return std::move(settings).error();
  // The lock is held across the style check, the index rebuild and the settings swap, so no other
  // command sees the new style with the old settings or index.
  std::lock_guard lock(session.mutex);
  Mapping& mapping = session.state.mapping;
  if (settings->style != mapping.style) {
    mapping.style = settings->style;
    // Numbers handed out stay handed out, also those the table was told of.
    auto numbered = mapping.counters;
    // The rebuild may set counters lower than before; each is raised back to its old value. For
    // example, a kind whose counter was 5 and is rebuilt to 3 ends at 5, so a new value never
    // reuses a number already handed out.
    rebuild_index(mapping);
    for (std::size_t k = 0; k < numbered.size(); ++k) {
      mapping.counters[k] = std::max(mapping.counters[k], numbered[k]);
    }
  }
  session.state.settings = std::move(settings).value();
  return json(nullptr);
}

CommandResult cmd_get_dict(Session& session) {
  std::lock_guard lock(session.mutex);
  return json(session.state.dict);
}

CommandResult cmd_save_dict(Session& session, const json& args) {
  auto text = read_string_arg(args, "text");
  if (!text.ok()) return std::move(text).error();
  std::string old;
  {
    std::lock_guard lock(session.mutex);
    // The previous text is moved into `old` and freed when the function returns, after the lock is
    // released.
    old = std::exchange(session.state.dict, std::move(text).value());
  }
  return json(nullptr);
}

CommandResult cmd_test_rule(const json& args) {
  auto pattern = read_string_arg(args, "pattern");
  if (!pattern.ok()) return std::move(pattern).error();
  auto text = read_string_arg(args, "text");
  if (!text.ok()) return std::move(text).error();
  auto found = test_custom_rule(*pattern, *text);
  // A pattern that fails to compile or run is a plain-text command error, not a JSON error value.
  if (!found.ok()) return command_error(found.error().plain());
  return json(std::move(found).value());
}

CommandResult cmd_check_rules(const json& args) {
  auto patterns = read_patterns_arg(args);
  if (!patterns.ok()) return std::move(patterns).error();
  json refused = json::array();
  for (std::size_t i = 0; i < patterns->size(); ++i) {
    // Each pattern is compiled on its own. The reply lists [index, message] for every refused one,
    // so ["a", "("] with the second failing gives [[1, "…"]]; an empty array means all compiled.
    auto compiled = compile_custom_rule((*patterns)[i]);
    if (!compiled.ok()) refused.push_back(json::array({i, compiled.error().plain()}));
  }
  return refused;
}

}  // namespace ostrel
