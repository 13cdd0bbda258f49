// Number cells of a workbook whose value is sensitive by where it stands:
// the text of a number cell is its bare digits, which no recogniser can
// tell from any other number, while the sheet says what they are.
#pragma once

#include <vector>

#include "core/kinds.h"
#include "document/document.h"

namespace ostrel {

// Adds a span over every number cell (a formula's cached number included)
// that no span touches yet, when
// - the header of its column (the last short text without digits above it)
//   or, failing that, the label left of it in its row names a kind that
//   numbers can hold (an amount, a phone, an identity or card number, an
//   account), or
// - its value equals an amount that a span of `spans` covers anywhere in
//   the text (a whole number of at least three digits or a number with a
//   fraction), so that a masked "人民币12345.67元" is not read back from a
//   cell 12345.67.
// Kinds in `disabled` are never added. Does nothing for other documents.
// The result is sorted by start, stably.
void add_number_cell_spans(const Document& doc, std::vector<Span>& spans,
                           const std::vector<Kind>& disabled);

}  // namespace ostrel
