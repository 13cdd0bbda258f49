/*
 * Builds the engine configuration used for error reports and masks a report's text with it:
 * detection runs without layout, and each found span becomes its placeholder.
 */
#include "report/mask_report.h"

#include "detect/detect.h"
#include "mask/mapping.h"

namespace ostrel {

EngineConfig report_engine_config(std::string_view dictionary,
                                  std::vector<std::pair<std::string, Kind>> custom_rules) {
  EngineConfig config;
  config.known_kinds = all_kinds();
  config.custom_rules = std::move(custom_rules);
  config.dictionary_text = std::string(dictionary);
  return config;
}

Result<std::string> mask_report_text(Engine& engine, std::string_view text) {
  auto spans = detect(engine, text, /*layout=*/false);
  // A detection error goes back to the caller unchanged.
  if (!spans.ok()) return std::move(spans).error();
  Mapping mapping;
  mapping.style = Style::Placeholder;
  return mask_spans(text, *spans, mapping);
}

}  // namespace ostrel
