// The detection pass: every recogniser over a text, again over its
// layout-repaired copy, then resolution and the user's filters. The way in
// for every text of the system.
#pragma once

#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "detect/engine.h"
#include "text/text_view.h"

namespace ostrel {

// Final spans in character positions of `text`, sorted by start. Full-width
// letters and digits are read as ASCII; every other occurrence of a found
// name, organisation, address, date or identifier is a span too. Fails only
// when the NER model fails; then no span comes back.
Result<std::vector<Span>> detect(Engine& engine, std::string_view text, bool layout);
Result<std::vector<Span>> detect_with_layout(Engine& engine, std::string_view text);

// Resolution, later mentions, resolution again when there were any, and the
// disabled-kind and whitelist filter.
std::vector<Span> finish_spans(Engine& engine, std::vector<Span> candidates, const TextView& view);

}  // namespace ostrel
