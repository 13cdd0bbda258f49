// Detection over the texts a package holds besides its body: link targets,
// field codes, tooltips and copies of cell values (the loader gives them:
// Document::link_texts). Only the rules read them, and only for what a link
// can carry on its own (numbers, e-mail addresses, IDs) and names the rules
// find by their labels; the rest comes into links through the body's
// placeholders when masking.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/kinds.h"

namespace ostrel {

// Spans by the text as the writer meets it; a text with no span has no
// entry.
using LinkSpans = std::map<std::string, std::vector<Span>, std::less<>>;

LinkSpans detect_link_spans(const std::vector<std::string>& texts);

}  // namespace ostrel
