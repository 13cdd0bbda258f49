// Error reports leave the computer, so before one is queued the engine
// masks it as it masks a document: every kind on, the user's dictionary
// and custom rules applied, the whitelist not (a term the user lets
// through in documents is still theirs), every finding replaced by its
// placeholder.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "detect/engine.h"

namespace ostrel {

// The configuration for masking reports: all kinds, known as all kinds (so
// that no default switches one off), the user's rules and dictionary.
EngineConfig report_engine_config(std::string_view dictionary,
                                  std::vector<std::pair<std::string, Kind>> custom_rules = {});

// `text` with every finding of `engine` (used as it is configured)
// replaced by a placeholder such as "[人名1]".
Result<std::string> mask_report_text(Engine& engine, std::string_view text);

}  // namespace ostrel
