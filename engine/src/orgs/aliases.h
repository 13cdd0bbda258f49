// Later mentions: short names of organisations, definitions in parentheses
// and repeated person names, found again across the whole text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "text/text_view.h"

namespace ostrel {

// Mentions (source Dict) of the terms derived from the resolved spans.
std::vector<Span> find_alias_mentions(const TextView& view, const std::vector<Span>& resolved);

// The short name of an organisation, or none.
std::optional<std::string> derive_org_aliases(std::string_view name);

}  // namespace ostrel
