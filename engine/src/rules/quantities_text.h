// Amounts of money, dates, and counted, measured or proportional numbers,
// plus the amount columns of tab-separated tables.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "rules/blocks.h"
#include "rules/quantities_scan.h"
#include "text/text_view.h"

namespace ostrel {

class PartBlock;

RuleBlock detect_quantities;

// The part-wise form of the block.
std::unique_ptr<PartBlock> quantity_part_block();

// What each follower list needs after its leading number, by QuantityList.
const NumberThen& quantity_follower(QuantityList list);

// The start lists of the quantity patterns, for the starts from `from` on
// (a digit run is taken whole, so `next` may pass `to`).
struct QuantityStarts {
  std::vector<StartPosition> lists[kQuantityLists];
  std::size_t next = 0;  // where the walk stopped; the next part begins here
  const std::vector<StartPosition>& of(QuantityList list) const { return lists[list]; }
};

// The starts in [from, to) of the index's view, from the index when it
// lists the quantity characters (rules/start_index.h), else from a walk
// over the characters. Long texts are walked in parts, so that no list
// grows with the whole text.
QuantityStarts quantity_starts(const StartIndex& starts, std::size_t from, std::size_t to);
QuantityStarts quantity_starts(const StartIndex& starts);
// The same from the walk over every character, never from the index.
QuantityStarts walked_quantity_starts(const TextView& view);

// detect_quantities with the starts found and tried `part` characters at a
// time (detect_quantities takes parts that stay in a core's cache): the
// same candidates whatever the part.
void detect_quantities_in_parts(const TextView& view, const StartIndex& starts, Candidates& out,
                                std::size_t part);

}  // namespace ostrel
