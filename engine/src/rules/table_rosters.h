// Printed rosters whose columns are aligned by white space.
#pragma once

#include <memory>

#include "rules/blocks.h"

namespace ostrel {

class PartBlock;

RuleBlock detect_rosters;

// The part-wise form of the block.
std::unique_ptr<PartBlock> roster_part_block();

}  // namespace ostrel
