// Span resolution: settles overlapping, noisy candidates into one list of
// disjoint spans sorted by start.
#pragma once

#include <vector>

#include "core/kinds.h"
#include "text/text_view.h"

namespace ostrel {

class PlausibilityMemo;

// A memo, when given, keeps the plausibility verdicts for a later
// resolution of the same text.
std::vector<Span> resolve_spans(std::vector<Span> candidates, const TextView& view,
                                PlausibilityMemo* memo = nullptr);

}  // namespace ostrel
