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
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "detect/engine.h"

namespace ostrel {

// Spans by the text as the writer meets it; a text with no span has no
// entry.
using LinkSpans = std::map<std::string, std::vector<Span>, std::less<>>;

LinkSpans detect_link_spans(const std::vector<std::string>& texts);

// Adds to `found` the names the engine's whole pass (the NER model, the
// user's dictionary) finds in the link texts that are not copies of a
// cell or line of `body`, all read as one text: a chart's caches and a
// pivot cache repeat the body, whose spans reach them as placeholders,
// while an alternative text or a SmartArt node may name someone the body
// never does. Fails when the model fails; `found` is then unchanged.
Result<void> add_engine_link_spans(Engine& engine, std::string_view body,
                                   const std::vector<std::string>& texts, LinkSpans& found);

}  // namespace ostrel
