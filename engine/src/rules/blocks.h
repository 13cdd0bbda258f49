// What a block of the rule pass is. Each block reads the view and appends
// candidates; none removes or reorders what earlier blocks appended
// (extend_landlines only moves Landline ends). A block is declared in its
// recogniser's header; the pass (rule_pass.cpp) holds their order.
#pragma once

#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "pattern/regex.h"
#include "text/text_view.h"

namespace ostrel {

class StartIndex;

using Candidates = std::vector<Span>;

// A block of the pass: reads `view` through `starts`, the pass's index of
// that view, and appends its candidates to `out`.
using RuleBlock = void(const TextView& view, const StartIndex& starts, Candidates& out);

// The pattern cell of the rule pass: compiles `pattern` on first use.
inline const Regex& rules_regex(RegexCell& cell, std::string_view pattern) {
  return cell.get(pattern);
}

}  // namespace ostrel
