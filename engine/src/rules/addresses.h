// Postal addresses written from the large unit to the small one.
#pragma once

#include <memory>

#include "rules/blocks.h"
#include "rules/start_sets.h"

namespace ostrel {

class PartBlock;

RuleBlock detect_addresses;

// The start sets the address patterns read.
StartSetDef place_name_starts_set();
StartSetDef road_number_marks_set();
StartSetDef district_ends_set();
StartSetDef city_ends_set();

}  // namespace ostrel
