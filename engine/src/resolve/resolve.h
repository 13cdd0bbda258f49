// Span resolution: settles overlapping, noisy candidates into one list of
// disjoint spans sorted by start.
#pragma once

#include <vector>

#include "core/kinds.h"
#include "text/text_view.h"

namespace ostrel {

std::vector<Span> resolve_spans(std::vector<Span> candidates, const TextView& view);

}  // namespace ostrel
