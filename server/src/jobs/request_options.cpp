#include "jobs/request_options.h"

#include "core/schemes.h"
#include "detect/custom_rules.h"
#include "records/json_error.h"
#include "text/text_helpers.h"

namespace ostrel {

Result<Settings> settings_from_opts(const Opts& opts) {
  std::string id = opts.scheme.value_or("general");
  auto scheme = find_scheme(id);
  if (!scheme) return error_from_message("没有这个方案：" + clip_echo(id));
  Settings s;
  s.auto_update = false;
  s.auto_report = false;
  s.disabled_kinds = scheme_disabled_kinds(*scheme);
  s.scheme = id;
  s.style = opts.style.value_or(scheme->style);
  for (std::size_t i = 0; i < opts.whitelist.size(); ++i) {
    if (i) s.whitelist += "\n";
    s.whitelist += opts.whitelist[i];
  }
  // The engine leaves out a rule it cannot compile; a caller would take
  // the silence for a rule applied, so a broken one refuses the request.
  for (const CustomRule& rule : opts.rules) {
    if (trim_whitespace(rule.pattern).empty()) continue;
    auto compiled = compile_custom_rule(rule.pattern);
    if (!compiled) {
      return error_from_message("自定义规则「" + clip_echo(rule.name) + "」不能用：" +
                                compiled.error().plain());
    }
  }
  s.custom_rules = opts.rules;
  return s;
}

}  // namespace ostrel
