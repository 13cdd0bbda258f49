// Values masked by hand, lists of long numbers, and the extension that may
// follow a landline number.
#pragma once

#include <cstddef>
#include <memory>

#include "rules/blocks.h"

namespace ostrel {

class PartBlock;

RuleBlock detect_masked_values;
RuleBlock detect_number_lists;
// The pass's last block: moves the ends of the Landline candidates over the
// extension written after them.
RuleBlock extend_landlines;

// The same for the candidates from `first` on (those one block has just
// added).
void extend_landlines(const TextView& view, Candidates& spans, std::size_t first);

// The part-wise forms of the blocks.
std::unique_ptr<PartBlock> masked_value_part_block();
std::unique_ptr<PartBlock> number_list_part_block();

}  // namespace ostrel
