// A value found once is masked everywhere in the text: a name found in the
// body is also the name in a footnote, a header or a table cell where no
// recogniser had the context to see it. Runs on the final spans of a pass,
// so masking only ever sees finished spans.
#pragma once

#include <vector>

#include "core/kinds.h"
#include "detect/engine.h"
#include "text/text_view.h"

namespace ostrel {

// Whether a finding of `kind` marks its text as sensitive wherever it
// stands: persons, organisations, addresses, dates, e-mail addresses, URLs
// and identifiers (not amounts, numbers, ages or other descriptions).
bool is_repeatable_kind(Kind kind);

// Adds a span, with the kind and source of the first finding of the same
// text, for every other occurrence of the text of a finding of a
// repeatable kind (two characters or more, not Unsure) that no span
// touches. A Latin value is taken only as a whole word (not "Alice" inside
// "Alicent"); occurrences inside a whitelist match are left. The result is
// sorted by start, stably.
void add_repeated_values(const Engine& engine, std::vector<Span>& spans, const TextView& view);

}  // namespace ostrel
